/*
 * Takes a date and time given as decimal-digit integers as the middle of a capture lasting 1 /
 * binWidth seconds, and works out the moments it starts and ends, in calendar fields, plus the
 * start as text. The digits are checked before any calendar arithmetic, then MomentFrom runs once
 * for each end. The known flag is set last, so check it before using the rest: an early return can
 * leave first already filled in.
 */
#include "run/capture_time.h"

#include <chrono>
#include <cmath>

namespace {

constexpr long long kMillisecondsPerDay = 86400000;

// Writes value (not negative, below 10^width) as width decimal digits.
char* PutDigits(char* out, int value, int width) {
  // Fills from the last digit backwards, which gives leading zeros: 7 at width 3 becomes 007.
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + width;
}

// The moment `seconds` from the observed day's midnight (negative: on an
// earlier day), rounded to the nearest millisecond. False when it lies
// beyond any year we write.
bool MomentFrom(const std::chrono::year_month_day& observed, double seconds, UtcMoment& moment) {
  // Written as a negated comparison so that NaN fails too; the bound keeps seconds * 1000 within
  // long long for llround.
  if (!(std::fabs(seconds) < 1e15)) return false;
  const long long ms = std::llround(seconds * 1000.0);
  long long dayShift = ms / kMillisecondsPerDay;
  long long msOfDay = ms % kMillisecondsPerDay;
  // Division truncates towards zero, so a moment before midnight leaves a negative remainder: -1
  // ms gives day 0, remainder -1, corrected here to day -1, 86399999 ms.
  if (msOfDay < 0) {
    msOfDay += kMillisecondsPerDay;
    --dayShift;
  }
  // About 10951 years either way, so with an observed year of 1 to 9999 the result stays within
  // what std::chrono::year can hold.
  if (dayShift < -4000000 || dayShift > 4000000) return false;
  const std::chrono::sys_days days = std::chrono::sys_days{observed} + std::chrono::days{static_cast<int>(dayShift)};
  const std::chrono::year_month_day date{days};
  moment.year = static_cast<int>(date.year());
  moment.month = static_cast<int>(static_cast<unsigned>(date.month()));
  moment.day = static_cast<int>(static_cast<unsigned>(date.day()));
  // Sunday is 0.
  moment.weekday = static_cast<int>(std::chrono::weekday{days}.c_encoding());
  const int msInDay = static_cast<int>(msOfDay);
  moment.hour = msInDay / 3600000;
  moment.minute = msInDay / 60000 % 60;
  moment.second = msInDay / 1000 % 60;
  moment.millisecond = msInDay % 1000;
  return true;
}

}  // namespace

CaptureTime CaptureStartTime(int32_t date, int32_t time, float binWidth) {
  CaptureTime result;
  if (date < 0 || time < 0) return result;
  // The digits the report line shows: the last 8 of the date, 6 of the time.
  const int32_t dateDigits = date % 100000000;
  // Leading zeros are lost in an integer, so 93005 reads as 09:30:05.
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
  // Rejects month 0 or 13 and days such as 30 February.
  if (!observed.ok()) return result;

  // A bin width of 0.5 gives a 2 s capture, so 1 s on each side.
  const double halfLength = 0.5 / static_cast<double>(binWidth);
  const double secondOfDay = static_cast<double>(hours * 3600 + minutes * 60 + seconds);
  if (!(std::fabs(halfLength) < 1e15)) return result;  // a bin width of 0 or NaN
  if (!MomentFrom(observed, secondOfDay - halfLength, result.first)) return result;
  // The text has room for four year digits and no sign; end is not written as text, so it may run
  // into year 10000.
  if (result.first.year < 1 || result.first.year > 9999) return result;
  if (!MomentFrom(observed, secondOfDay + halfLength, result.end)) return result;

  const UtcMoment& first = result.first;
  char* out = result.text;
  out = PutDigits(out, first.year, 4);
  *out++ = '-';
  out = PutDigits(out, first.month, 2);
  *out++ = '-';
  out = PutDigits(out, first.day, 2);
  *out++ = 'T';
  out = PutDigits(out, first.hour, 2);
  *out++ = ':';
  out = PutDigits(out, first.minute, 2);
  *out++ = ':';
  out = PutDigits(out, first.second, 2);
  *out++ = '.';
  out = PutDigits(out, first.millisecond, 3);
  *out++ = 'Z';
  *out = '\0';
  result.known = true;
  return result;
}
