#include "run/capture_time.h"

#include <chrono>
#include <cmath>

namespace {

constexpr long long kMillisecondsPerDay = 86400000;

// Writes value (not negative, below 10^width) as width decimal digits.
char* PutDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

}  // namespace

CaptureTime CaptureStartTime(int32_t date, int32_t time, float binWidth) {
  CaptureTime result;
  if (date < 0 || time < 0) return result;
  // The digits the report line shows: the last 8 of the date, 6 of the time.
  const int32_t dateDigits = date % 100000000;
  const int32_t timeDigits = time % 1000000;
  const int year = dateDigits / 10000;
  const unsigned month = static_cast<unsigned>(dateDigits / 100 % 100);
  const unsigned day = static_cast<unsigned>(dateDigits % 100);
  const int hours = timeDigits / 10000;
  const int minutes = timeDigits / 100 % 100;
  const int seconds = timeDigits % 100;
  if (year < 1 || hours >= 24 || minutes >= 60 || seconds >= 60) return result;
  const std::chrono::year_month_day observed{std::chrono::year{year}, std::chrono::month{month},
                                             std::chrono::day{day}};
  if (!observed.ok()) return result;

  // Milliseconds from the observed day's midnight, negative when the start
  // lies on an earlier day.
  const double halfLength = 0.5 / static_cast<double>(binWidth);
  const double secondOfDay = static_cast<double>(hours * 3600 + minutes * 60 + seconds);
  const double startSeconds = secondOfDay - halfLength;
  if (!(std::fabs(startSeconds) < 1e15)) return result;  // a bin width of 0 or NaN
  const long long startMs = std::llround(startSeconds * 1000.0);
  long long dayShift = startMs / kMillisecondsPerDay;
  long long msOfDay = startMs % kMillisecondsPerDay;
  if (msOfDay < 0) {
    msOfDay += kMillisecondsPerDay;
    --dayShift;
  }
  if (dayShift < -4000000 || dayShift > 4000000) return result;  // far beyond any year we write
  const std::chrono::year_month_day start{std::chrono::sys_days{observed} +
                                          std::chrono::days{static_cast<int>(dayShift)}};
  const int startYear = static_cast<int>(start.year());
  if (startYear < 1 || startYear > 9999) return result;

  const int ms = static_cast<int>(msOfDay);
  char* out = result.text;
  out = PutDigits(out, startYear, 4);
  *out++ = '-';
  out = PutDigits(out, static_cast<int>(static_cast<unsigned>(start.month())), 2);
  *out++ = '-';
  out = PutDigits(out, static_cast<int>(static_cast<unsigned>(start.day())), 2);
  *out++ = 'T';
  out = PutDigits(out, ms / 3600000, 2);
  *out++ = ':';
  out = PutDigits(out, ms / 60000 % 60, 2);
  *out++ = ':';
  out = PutDigits(out, ms / 1000 % 60, 2);
  *out++ = '.';
  out = PutDigits(out, ms % 1000, 3);
  *out++ = 'Z';
  *out = '\0';
  result.known = true;
  return result;
}
