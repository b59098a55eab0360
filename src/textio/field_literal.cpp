// The literal field reader: character by character, straight from the
// rules. The in-place reads of field_in_place.cpp must give exactly what this
// gives, and leave the same state.
#include "textio/field_reader_internal.h"
#include "textio/text_source.h"

namespace {

// After a CR that ended a field: an LF is consumed with it, any other
// character is handed back.
void FinishCarriageReturn(TextInputFile& file) {
  int c = RequestChar(file);
  if (c != '\n' && c != kEndOfData) HandBack(file, c);
}

bool IsBlank(int c) { return c == ' ' || c == '\t'; }

void Store(Field& field, int c) { field.text[field.length++] = static_cast<char>(c); }

}  // namespace

void ReadFieldLiteral(TextInputFile& file, Field& field) {
  field.length = 0;
  field.realMark = false;
  int c = RequestChar(file);
  while (IsBlank(c)) c = RequestChar(file);
  if (c == kEndOfData) return;

  bool quoted = false;
  bool based = false;
  for (;;) {
    if (IsBlank(c)) {
      if (!quoted) break;
      Store(field, c);
    } else if (c == ',') {
      if (!quoted) return;
      Store(field, c);
    } else if (c == '\n') {
      return;
    } else if (c == '\r') {
      FinishCarriageReturn(file);
      return;
    } else if (c == '"') {
      if (quoted) {
        quoted = false;
      } else if (field.length == 0) {
        quoted = true;
      } else {
        Store(field, c);
      }
    } else if (c == '&') {
      Store(field, c);
      based = true;
    } else if (c == '.' || c == 'E' || c == 'e') {
      Store(field, c);
      if (!based) field.realMark = true;
    } else if (c == 'D' || c == 'd') {
      if (based) {
        Store(field, c);
      } else {
        Store(field, c == 'D' ? 'E' : 'e');
        field.realMark = true;
      }
    } else {
      Store(field, c);
    }
    c = RequestChar(file);
    if (field.length == kMaxFieldLength || c == kEndOfData) break;
  }

  // The field ended at a blank or tab, at the length limit, or at the end
  // of the data; c is the character that stopped it.
  while (IsBlank(c)) c = RequestChar(file);
  if (c == kEndOfData || c == '\n' || c == ',') return;
  if (c == '\r') {
    FinishCarriageReturn(file);
    return;
  }
  HandBack(file, c);
}

