#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "textio/number_parse.h"
#include "textio/number_text.h"

namespace {

// The significant digits (without trailing zeros) and the decimal exponent
// of the shortest text: value = 0.d1 d2 ... dk times 10^point.
struct DecimalDigits {
  char digits[20];
  int count = 0;
  int point = 0;
};

// Tries 1 to 17 significant digits, each the correctly rounded decimal of
// that length (the C library's "%e", exact in glibc, musl and mingw-w64's
// own printf), until one converts back to value with the converter's own
// correctly rounded reader. 17 digits always do.
DecimalDigits ShortestDigits(double magnitude) {
  DecimalDigits result;
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    const int length = std::snprintf(text, sizeof text, "%.*e", digits - 1, magnitude);
    if (digits < 17 && TextToDouble(text, static_cast<size_t>(length)) != magnitude) continue;
    // text: d[.ddd]e(+|-)XX
    const char* exponent = std::strchr(text, 'e');
    for (const char* c = text; c < exponent; ++c) {
      if (*c != '.') result.digits[result.count++] = *c;
    }
    while (result.count > 1 && result.digits[result.count - 1] == '0') --result.count;
    result.point = std::atoi(exponent + 1) + 1;
    break;
  }
  return result;
}

}  // namespace

int FormatShortestDouble(double value, char* out) {
  char* p = out;
  if (value == 0) {
    *p++ = '0';
    return 1;
  }
  if (std::signbit(value)) *p++ = '-';
  const DecimalDigits d = ShortestDigits(std::fabs(value));
  const int k = d.count, n = d.point;
  if (k <= n && n <= 21) {  // an integer: the digits, then zeros
    std::memcpy(p, d.digits, static_cast<size_t>(k));
    p += k;
    for (int i = k; i < n; ++i) *p++ = '0';
  } else if (0 < n && n <= 21) {  // the point within the digits
    std::memcpy(p, d.digits, static_cast<size_t>(n));
    p += n;
    *p++ = '.';
    std::memcpy(p, d.digits + n, static_cast<size_t>(k - n));
    p += k - n;
  } else if (-6 < n && n <= 0) {  // "0." and zeros before the digits
    *p++ = '0';
    *p++ = '.';
    for (int i = n; i < 0; ++i) *p++ = '0';
    std::memcpy(p, d.digits, static_cast<size_t>(k));
    p += k;
  } else {  // d[.ddd]e(+|-)X
    *p++ = d.digits[0];
    if (k > 1) {
      *p++ = '.';
      std::memcpy(p, d.digits + 1, static_cast<size_t>(k - 1));
      p += k - 1;
    }
    p += std::snprintf(p, 8, "e%c%d", n - 1 < 0 ? '-' : '+', n - 1 < 0 ? 1 - n : n - 1);
  }
  return static_cast<int>(p - out);
}
