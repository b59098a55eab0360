// spectrum2iq: converts one observation's text spectrum into an I/Q
// recording. All the work is RunConversion's; main reports how it ended.
#include <cstdio>
#include <cstring>

#include "run/conversion.h"

int main(int argc, char** argv) {
  RunOutcome outcome = RunConversion(argc - 1, argv + 1);
  if (outcome.error == 0) return 0;
  if (outcome.inputUnopened) {
    std::fprintf(stderr, "spectrum2iq: cannot open '%s': %s\n", outcome.file.c_str(),
                 std::strerror(outcome.error));
    std::fprintf(stderr, "usage: spectrum2iq [NAME]  (converts NAME.txt; NAME is the first 8 characters of the arguments, 08161726 by default)\n");
  } else if (outcome.file.empty()) {
    std::fprintf(stderr, "spectrum2iq: %s\n", std::strerror(outcome.error));
  } else {
    std::fprintf(stderr, "spectrum2iq: %s: %s\n", outcome.file.c_str(), std::strerror(outcome.error));
  }
  return 1;
}
