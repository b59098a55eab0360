// The moment of the recording's first sample as RFC 3339 UTC text, for the
// SigMF meta file: the header's date and time, less half the recording's
// length.
#pragma once

#include <cstdint>

// "yyyy-mm-ddThh:mm:ss.mmmZ" and its NUL.
constexpr int kCaptureTimeTextSize = 25;

struct CaptureTime {
  bool known = false;  // false when the header names no real moment
  char text[kCaptureTimeTextSize] = {};
};

// date (yyyymmdd) and time (hhmmss) are read as the report line reads them:
// their last 8 and 6 decimal digits. They name a real moment when neither is
// negative and the date is a day of the years 1 to 9999 and the time lies
// within it (hours below 24, minutes and seconds below 60; 000000 is
// midnight). The start is that moment minus 0.5 / binWidth seconds,
// computed in double precision and rounded to the nearest millisecond,
// carried into earlier days, months and years as needed. A start before the
// year 1 is not known either.
CaptureTime CaptureStartTime(int32_t date, int32_t time, float binWidth);
