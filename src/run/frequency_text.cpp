/*
 * Checks that the whole text has the form of an unsigned decimal number before converting it, then
 * refuses values out of range.
 */
#include "run/frequency_text.h"

#include <cmath>
#include <cstring>

#include "textio/number_parse.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the decimal number at text, or 0 when text is not one whole.
size_t DecimalNumberLength(const char* text) {
  const char* p = text;
  int digits = 0;
  while (IsDigit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p, ++digits;
  }
  // "5." and ".5" pass, a lone "." does not.
  if (digits == 0) return 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!IsDigit(*p)) return 0;
    while (IsDigit(*p)) ++p;
  }
  return *p == '\0' ? static_cast<size_t>(p - text) : 0;
}

}  // namespace

bool ReadFrequencyText(const char* text, double& hz) {
  const size_t length = DecimalNumberLength(text);
  if (length == 0) return false;
  const double value = TextToDouble(text, length);
  // Written as a negation so that NaN would fail too; "0" stops here, as does an infinite result.
  if (!(value > 0) || !std::isfinite(value)) return false;
  hz = value;
  return true;
}
