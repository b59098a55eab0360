// Writes the example observation: a header for 2015-08-16 17:26:00 and a
// full spectrum of 262144 pairs holding a few tones over low noise, in the
// field styles observers' files use (exponent form, fixed form, commas,
// tabs, "D" exponents, bare integers). The output is the same on every
// machine: a fixed pseudo-random sequence and glibc's exact printf.
//
// With --mixed it writes the same observation in another common style:
// mantissas of varying length, as many writers produce ("6.26245660E-04
// 4.914519E-04 0.000147232"), each value in one of "%.8E", the shortest
// digits that give its binary32 value back, "%.9f" and "%.7E". With
// --style NAME it writes an observation of the same size in one style of
// field_styles.h (values of that style's range); --styles lists the names.
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "field_styles.h"

namespace {

constexpr int kPairs = 262144;

uint64_t gState = 0x2545F4914F6CDD1Dull;

// xorshift64*, then the top 53 bits as a uniform value in [-1, 1).
double NextUniform() {
  gState ^= gState >> 12;
  gState ^= gState << 25;
  gState ^= gState >> 27;
  uint64_t bits = (gState * 0x2545F4914F6CDD1Dull) >> 11;
  return static_cast<double>(bits) * (1.0 / 4503599627370496.0) - 1.0;
}

// Tones as spectrum index (index kPairs/2 is the centre frequency) and
// complex amplitude.
struct Tone {
  int index;
  double re;
  double im;
};
const Tone kTones[] = {
    {kPairs / 2, 12.5, 0.0},          // carrier at the centre
    {kPairs / 2 + 1000, 3.25, -1.75}, // +1000 bins
    {kPairs / 2 - 4321, -0.8, 2.4},   // -4321 bins
    {kPairs / 2 + 77777, 0.05, 0.05},
};

// The style of each value of the mixed observation, from a generator of
// its own so that the values are those of the example.
uint64_t gStyleState = 0x9E3779B97F4A7C15ull;

unsigned NextStyle() {
  gStyleState ^= gStyleState << 13;
  gStyleState ^= gStyleState >> 7;
  gStyleState ^= gStyleState << 17;
  return static_cast<unsigned>(gStyleState % 10);
}

// One value in the mixed style, into text (at least 32 bytes).
void FormatMixed(double value, char* text, size_t size) {
  const unsigned style = NextStyle();
  if (style < 4) {
    std::snprintf(text, size, "%.8E", value);
  } else if (style < 7) {
    const std::to_chars_result result =
        std::to_chars(text, text + size - 1, static_cast<float>(value), std::chars_format::scientific);
    *result.ptr = '\0';
    for (char* c = text; *c; ++c) {
      if (*c == 'e') *c = 'E';
    }
  } else if (style < 9) {
    std::snprintf(text, size, "%.9f", value);
  } else {
    std::snprintf(text, size, "%.7E", value);
  }
}

void WriteMixedPair(std::FILE* out, double re, double im) {
  char first[48];
  char second[48];
  FormatMixed(re, first, sizeof first);
  FormatMixed(im, second, sizeof second);
  std::fprintf(out, "%s %s\r\n", first, second);
}

// The observation in one style of field_styles.h.
int WriteStyled(const char* name, const char* path) {
  size_t index = 0;
  while (index < field_styles::kStyleCount && std::strcmp(field_styles::kStyles[index].name, name) != 0) ++index;
  if (index == field_styles::kStyleCount) {
    std::fprintf(stderr, "make_example: no style %s (make_example --styles lists them)\n", name);
    return 2;
  }
  std::string text = "20150816 172600 0 0\r\n";
  field_styles::AppendStyledPairs(index, kPairs, text);
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--styles") == 0) {
    for (const field_styles::Style& style : field_styles::kStyles) std::printf("%s\n", style.name);
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--style") == 0) return WriteStyled(argv[2], argv[3]);
  const bool mixed = argc == 3 && std::strcmp(argv[1], "--mixed") == 0;
  if (argc != 2 && !mixed) {
    std::fprintf(stderr, "usage: make_example [--mixed | --style NAME] OUTPUT.txt\n       make_example --styles\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    std::perror(path);
    return 1;
  }
  std::fprintf(out, "20150816 172600 0 0\r\n");
  for (int m = 0; m < kPairs; ++m) {
    double re = 1.0e-3 * NextUniform();
    double im = 1.0e-3 * NextUniform();
    for (const Tone& tone : kTones) {
      if (tone.index == m) {
        re += tone.re;
        im += tone.im;
      }
    }
    if (mixed) {
      WriteMixedPair(out, re, im);
    } else if (m % 1009 == 0) {
      // "D" exponents, as some writers produce.
      char text[64];
      std::snprintf(text, sizeof text, "%.7E %.7E", re, im);
      for (char* c = text; *c; ++c) {
        if (*c == 'E') *c = 'D';
      }
      std::fprintf(out, "%s\r\n", text);
    } else if (m % 211 == 0) {
      std::fprintf(out, "%" PRId64 " %" PRId64 "\r\n", static_cast<int64_t>(re * 1000),
                   static_cast<int64_t>(im * 1000));
    } else if (m % 97 == 0) {
      std::fprintf(out, "%.7E,%.7E\r\n", re, im);
    } else if (m % 101 == 0) {
      std::fprintf(out, "%.7E\t%.7E\r\n", re, im);
    } else if (m % 53 == 0) {
      std::fprintf(out, "%.9f %.9f\r\n", re, im);
    } else {
      std::fprintf(out, "%.7E %.7E\r\n", re, im);
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(path);
    return 1;
  }
  return 0;
}
