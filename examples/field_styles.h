// The number styles that writers of spectra use, for the field-reading
// benchmark and for whole-run inputs (make_example --style): a table of
// styles, each a printer for one value, the separator between the two
// values of a line and the range of the values, and the text of a run of
// pairs in a style, one pair per CR LF line, the same on every machine.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace field_styles {

// One value's text in a style, appended to text.
using StylePrinter = void (*)(double value, std::string& text);

inline void AppendPrintf(std::string& text, const char* format, double value) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, format, value);
  text.append(buffer, static_cast<size_t>(length));
}

// The shortest digits that give the binary32 value back, in exponent form
// with the given letter ("4.914519E-04") or in fixed form.
inline void AppendShortest(std::string& text, double value, char letter, bool fixed) {
  char buffer[64];
  const std::to_chars_result result = std::to_chars(
      buffer, buffer + sizeof buffer, static_cast<float>(value), fixed ? std::chars_format::fixed : std::chars_format::scientific);
  for (char* c = buffer; c < result.ptr; ++c) {
    if (*c == 'e') *c = letter;
  }
  text.append(buffer, result.ptr);
}

struct Style {
  const char* name;
  StylePrinter print;
  char separator;  // between the two values of a line
  // Values are uniform in [-10, 10) times 10^k, k from lowDecade to
  // highDecade.
  int lowDecade;
  int highDecade;
};

// The styles: the exponent forms of C's printf at 7, 8, 9 and 6 fraction
// digits; shortest digits (varying mantissa lengths, trailing zeros gone)
// with E, D and e exponents and in fixed form; "%.9G", which switches
// between the two forms; fixed forms; bare integers; comma and tab
// separators; and the mix of the whole-run observation in that style.
inline void PrintE7(double v, std::string& t) { AppendPrintf(t, "%.7E", v); }
inline void PrintE8(double v, std::string& t) { AppendPrintf(t, "%.8E", v); }
inline void PrintE9(double v, std::string& t) { AppendPrintf(t, "%.9E", v); }
inline void PrintE6(double v, std::string& t) { AppendPrintf(t, "%.6E", v); }
inline void PrintShortestE(double v, std::string& t) { AppendShortest(t, v, 'E', false); }
inline void PrintShortestD(double v, std::string& t) { AppendShortest(t, v, 'D', false); }
inline void PrintShortestLower(double v, std::string& t) { AppendShortest(t, v, 'e', false); }
inline void PrintShortestFixed(double v, std::string& t) { AppendShortest(t, v, 'e', true); }
inline void PrintG9(double v, std::string& t) { AppendPrintf(t, "%.9G", v); }
inline void PrintF6(double v, std::string& t) { AppendPrintf(t, "%.6f", v); }
inline void PrintF(double v, std::string& t) { AppendPrintf(t, "%f", v); }
inline void PrintInteger(double v, std::string& t) { AppendPrintf(t, "%.0f", std::trunc(v)); }
// The whole-run observation's mix (examples/make_example.cpp --mixed),
// chosen here by a second generator: "%.8E", shortest digits, "%.9f",
// "%.7E".
inline void PrintMixed(double v, std::string& t) {
  static uint64_t state = 88172645463325252ull;
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  const unsigned pick = static_cast<unsigned>(state % 10);
  if (pick < 4) {
    PrintE8(v, t);
  } else if (pick < 7) {
    PrintShortestE(v, t);
  } else if (pick < 9) {
    AppendPrintf(t, "%.9f", v);
  } else {
    PrintE7(v, t);
  }
}

inline const Style kStyles[] = {
    {"E7", PrintE7, ' ', -6, 2},
    {"E8", PrintE8, ' ', -6, 2},
    {"E9", PrintE9, ' ', -6, 2},
    {"E6", PrintE6, ' ', -6, 2},
    {"ShortestE", PrintShortestE, ' ', -6, 2},
    {"ShortestD", PrintShortestD, ' ', -6, 2},
    {"ShortestLowerE", PrintShortestLower, ' ', -6, 2},
    {"ShortestFixed", PrintShortestFixed, ' ', -4, 2},
    {"G9", PrintG9, ' ', -6, 2},
    {"F6", PrintF6, ' ', -1, 2},
    {"FSmall", PrintF, ' ', -4, -3},
    {"Integer", PrintInteger, ' ', 0, 5},
    {"E7Comma", PrintE7, ',', -6, 2},
    {"ShortestTab", PrintShortestE, '\t', -6, 2},
    {"Mixed", PrintMixed, ' ', -4, -3},
};
inline constexpr size_t kStyleCount = sizeof kStyles / sizeof kStyles[0];

// pairs lines in style `index`: values uniform in [-10, 10) times 10^k, k
// uniform from the style's lowDecade to highDecade, from a generator seeded
// per style.
inline void AppendStyledPairs(size_t index, int pairs, std::string& text) {
  const Style& style = kStyles[index];
  std::mt19937_64 random(20150816 + index);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> decade(style.lowDecade, style.highDecade);
  for (int i = 0; i < pairs; ++i) {
    style.print(mantissa(random) * std::pow(10.0, decade(random)), text);
    text += style.separator;
    style.print(mantissa(random) * std::pow(10.0, decade(random)), text);
    text += "\r\n";
  }
}

}  // namespace field_styles
