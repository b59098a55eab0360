/*
 * Computes the results expected of the streaming reader the plain way, one character at a time
 * from bytes held in memory. Next delivers characters, joins CR LF into one line end and stops at
 * Ctrl-Z; ReferenceReadField builds a field from them and may leave one character in handedBack,
 * which the following read takes first. The conversions then go by the field's text and realMark:
 * integers are worked out in 128-bit arithmetic, decimals are cut to their valid prefix and given
 * to strtod.
 */
#include "textio/field_reference.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "common/uint128.h"

namespace {

constexpr int kEnd = -1;

int Next(ReferenceInput& input) {
  if (!input.handedBack.empty()) {
    int c = input.handedBack.back();
    input.handedBack.pop_back();
    return c;
  }
  if (!input.open || input.next >= input.bytes.size() || input.bytes[input.next] == '\x1A') {
    input.endReached = true;
    return kEnd;
  }
  unsigned char c = static_cast<unsigned char>(input.bytes[input.next++]);
  if (c == '\r' && input.next < input.bytes.size() && input.bytes[input.next] == '\n') {
    ++input.next;
    return '\n';
  }
  return c;
}

// A CR ended the field: take one more character; an LF goes with the CR.
void AfterCr(ReferenceInput& input) {
  // Next joins CR LF itself, so "\r\r\n" arrives as a CR and then an LF and makes one line end,
  // while "\r\r" hands back the second CR, which becomes an empty field.
  int c = Next(input);
  if (c != kEnd && c != '\n') input.handedBack.push_back(c);
}

bool Blank(int c) { return c == ' ' || c == '\t'; }
// White space in C's sense, which the decimal conversions skip.
bool WhiteSpace(char c) { return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ReferenceField ReferenceReadField(ReferenceInput& input) {
  ReferenceField field;
  int c;
  do {
    c = Next(input);
  } while (Blank(c));
  if (c == kEnd) return field;

  bool quoted = false, based = false;
  for (;;) {
    bool complete = false;  // complete without consuming c: go to closing
    switch (c) {
      case ' ':
      case '\t':
        if (quoted) field.text += static_cast<char>(c);
        else complete = true;
        break;
      case ',':
        if (!quoted) return field;
        field.text += ',';
        break;
      case '\n':
        return field;
      case '\r':
        AfterCr(input);
        return field;
      case '"':
        // A quote opens while the text is still empty, so after a closed empty pair another one
        // can open: "\"\"\"x\"" gives x.
        if (quoted) quoted = false;
        else if (field.text.empty()) quoted = true;
        else field.text += '"';
        break;
      case '&':
        field.text += '&';
        based = true;
        break;
      case '.':
      case 'E':
      case 'e':
        field.text += static_cast<char>(c);
        if (!based) field.realMark = true;
        break;
      case 'D':
      case 'd':
        if (based) {
          field.text += static_cast<char>(c);
        } else {
          field.text += c == 'D' ? 'E' : 'e';
          field.realMark = true;
        }
        break;
      default:
        field.text += static_cast<char>(c);
    }
    if (complete) break;
    c = Next(input);
    // The next character is fetched before the length is tested, so the 68th passes through the
    // closing steps: a separator is consumed with this field, another character is handed back and
    // begins the next one.
    if (field.text.size() == 67 || c == kEnd) break;
  }
  while (Blank(c)) c = Next(input);
  if (c == '\r') AfterCr(input);
  else if (c != kEnd && c != '\n' && c != ',') input.handedBack.push_back(c);
  return field;
}

bool ReferenceAtEnd(const ReferenceInput& input) {
  if (!input.open) return true;
  // A character handed back is data even if it was the last byte: after "1\r " the blank is
  // waiting, so one more read is due and gives an empty field.
  if (!input.handedBack.empty()) return false;
  if (input.endReached) return true;
  if (input.next >= input.bytes.size()) return true;
  return input.bytes[input.next] == '\x1A';  // the data end at the next byte
}

namespace {

// The integer conversion in arithmetic of `bits` bits, as an unsigned value.
uint64_t ReferenceInteger(const std::string& text, int bits) {
  const Uint128 modulus = Uint128{1} << bits;
  const Uint128 wrap = modulus - 1;  // x mod 2^bits is x & wrap
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return 0;
  if (text[i] == '&' && text.size() - i >= 2) {
    ++i;
    int base = 8;
    char selector = text[i];
    if (selector == 'H' || selector == 'h') base = 16, ++i;
    else if (selector == 'B' || selector == 'b') base = 2, ++i;
    else if (selector == 'O' || selector == 'o') ++i;
    Uint128 value = 0;
    for (; i < text.size(); ++i) {
      char c = text[i];
      int digit = Digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
      if (digit >= base) break;
      value = (value * base + digit) & wrap;
    }
    return static_cast<uint64_t>(value);
  }
  while (i < text.size() && WhiteSpace(text[i])) ++i;
  bool minus = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
  Uint128 magnitude = 0;
  bool tooBig = false;
  for (; i < text.size() && Digit(text[i]); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Capping at the modulus keeps further digits from overflowing 128 bits. The result is then
    // 2^bits - 1, which is -1 as a signed value, with or without a minus.
    if (magnitude >= modulus) {
      tooBig = true;
      magnitude = modulus;  // stays above the range
    }
  }
  if (tooBig) return static_cast<uint64_t>(modulus - 1);
  if (minus) magnitude = (modulus - magnitude) & wrap;
  return static_cast<uint64_t>(magnitude);
}

}  // namespace

double ReferenceDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && WhiteSpace(text[i])) ++i;
  // strtod would also accept "inf", "nan" and hexadecimal text, so just the plain decimal prefix
  // is copied: "0x10" gives 0.
  std::string match;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) match += text[i++];
  bool digit = false, point = false;
  for (; i < text.size(); ++i) {
    if (Digit(text[i])) digit = true;
    else if (text[i] == '.' && !point) point = true;
    else break;
    match += text[i];
  }
  if (!digit) return 0.0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    std::string exponent = "e";
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    // An exponent counts only with a digit behind it: "1e+" is read as 1.
    if (j < text.size() && Digit(text[j])) {
      while (j < text.size() && Digit(text[j])) exponent += text[j++];
      match += exponent;
    }
  }
  char* stop = nullptr;
  double value = std::strtod(match.c_str(), &stop);
  if (*stop != '\0') throw std::logic_error("strtod did not take the whole match: " + match);
  return value;
}

double ReferenceTextToDouble(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return 0.0;
  std::string rest = text.substr(i);
  if (rest[0] == '&' && rest.size() >= 2) return static_cast<double>(static_cast<int64_t>(ReferenceInteger(rest, 64)));
  for (char& c : rest) {
    if (c == 'D') c = 'E';
    if (c == 'd') c = 'e';
  }
  return ReferenceDecimal(rest);
}

int32_t ReferenceInt32(const ReferenceField& field) {
  if (field.realMark) {
    double rounded = std::nearbyint(ReferenceTextToDouble(field.text));
    // The range is tested after rounding and before the cast, which is undefined outside it:
    // 2147483647.5 rounds to 2147483648 and gives INT32_MIN.
    if (rounded < -2147483648.0 || rounded > 2147483647.0 || std::isnan(rounded)) return INT32_MIN;
    return static_cast<int32_t>(rounded);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(ReferenceInteger(field.text, 32)));
}

float ReferenceSingle(const ReferenceField& field) {
  // Up to 18 digits stay below 10^18 and fit in int64; longer text without a leading "&" takes the
  // decimal conversion, where that limit does not apply. An empty field passes the size test, so
  // text[0] is not looked at.
  if (!field.realMark && (field.text.size() <= 18 || field.text[0] == '&')) {
    // int64 to long double is exact, so this is one rounding to binary32.
    return static_cast<float>(static_cast<long double>(static_cast<int64_t>(ReferenceInteger(field.text, 64))));
  }
  return static_cast<float>(ReferenceDecimal(field.text));
}
