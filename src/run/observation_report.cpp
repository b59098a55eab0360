#include "run/observation_report.h"

#include <cstring>

#include "textio/text_to_number.h"
#include "textio/number_to_text.h"

namespace {

// The last `width` characters of `zeros` followed by the integer text of
// value (no sign position): "00000000" + "816" -> "00000816".
void ZeroPaddedTail(int32_t value, const char* zeros, int width, char* out) {
  char digits[kInt32TextCapacity];
  int length = FormatInt32(value, digits);
  char joined[32];
  int zeroCount = static_cast<int>(std::strlen(zeros));
  std::memcpy(joined, zeros, zeroCount);
  // Drop the blank that stands for a plus sign; keep a "-".
  int start = digits[0] == ' ' ? 1 : 0;
  std::memcpy(joined + zeroCount, digits + start, length - start);
  int total = zeroCount + length - start;
  std::memcpy(out, joined + total - width, width);
}

}  // namespace

ReportWindow ObservationWindow(double hours, double minutes, double seconds, float binWidth) {
  // The order of operations and each rounding are fixed: long double is the
  // 64-bit-significand format on x86, and each store narrows exactly once.
  long double q1 = static_cast<long double>(minutes) / 60.0L;
  double s1 = static_cast<double>(q1 + static_cast<long double>(hours));
  long double q2 = static_cast<long double>(seconds) / 3600.0L;
  float centre = static_cast<float>(q2 + static_cast<long double>(s1));

  long double halfWidth =
      (static_cast<long double>(0.5f) / static_cast<long double>(binWidth)) / static_cast<long double>(3600.0f);
  return {static_cast<float>(static_cast<long double>(centre) - halfWidth),
          static_cast<float>(halfWidth + static_cast<long double>(centre))};
}

void PrintObservationReport(OutputChannel& console, const ObservationHeader& header,
                            float binWidth) {
  char date[8];
  ZeroPaddedTail(header.date, "00000000", 8, date);
  char dateText[10] = {date[0], date[1], date[2], date[3], '-', date[4], date[5], '-', date[6], date[7]};

  char timeText[6];
  ZeroPaddedTail(header.time, "00000", 6, timeText);
  double hours = TextToDouble(timeText, 2);
  double minutes = TextToDouble(timeText + 2, 2);
  double seconds = TextToDouble(timeText + 4, 2);

  const ReportWindow window = ObservationWindow(hours, minutes, seconds, binWidth);

  PrintText(console, dateText, sizeof dateText, false);
  PrintText(console, " ", 1, false);
  PrintInt32(console, header.time, false);
  PrintSingle(console, window.start, false);
  PrintSingle(console, window.end, true);
}
