/*
 * Draws test text from seeded engines. The piecewise helpers advance the caller's engine through
 * Pick, so the order of calls decides the text.
 */
#include "support/generated_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

int Pick(std::mt19937_64& random, int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); }

void AppendRandomDigits(std::mt19937_64& random, std::string& text, int count, int oneIn, const char* edges) {
  const int edgeCount = static_cast<int>(std::strlen(edges));
  for (int i = 0; i < count; ++i) {
    if (Pick(random, oneIn) == 0) {
      // A single edge character costs no second draw; edges must not be empty, as Pick divides by
      // the count.
      text += edgeCount == 1 ? edges[0] : edges[Pick(random, edgeCount)];
    } else {
      text += static_cast<char>('0' + Pick(random, 10));
    }
  }
}

void AppendExponentLetter(std::mt19937_64& random, std::string& text) { text += "EeDd"[Pick(random, 4)]; }

const std::string& VariedSpectrumText() {
  static const std::string text = [] {
    std::mt19937 random(20150816);
    std::uniform_real_distribution<double> value(-1e4, 1e4);
    std::string made = "20150816 172600 0 0\r\n";
    char line[64];
    for (int k = 0; k < 262144; ++k) {
      // Two statements fix the order of the draws, which function arguments would leave open.
      const double x = value(random);
      const double y = value(random) / 3;
      std::snprintf(line, sizeof line, "%.6g %.5g\r\n", x, y);
      made += line;
    }
    return made;
  }();
  return text;
}
