// The moments of the recording's first sample and of its end, from the
// header's date and time: the observed moment less and plus half the
// recording's length. The first as RFC 3339 UTC text for the SigMF meta
// files, both as calendar fields for the 16-bit recording.
#pragma once

#include <cstdint>

#include "common/types.h"

// "yyyy-mm-ddThh:mm:ss.mmmZ" and its NUL.
constexpr int kCaptureTimeTextSize = 25;

struct CaptureTime {
  bool known = false;  // false when the header names no real moment
  char text[kCaptureTimeTextSize] = {};  // the first sample's moment
  UtcMoment first;  // the first sample's moment
  UtcMoment end;    // the moment the last sample ends, the first's plus 1 / binWidth
};

// date (yyyymmdd) and time (hhmmss) are read as the report line reads them:
// their last 8 and 6 decimal digits. They name a real moment when neither is
// negative and the date is a day of the years 1 to 9999 and the time lies
// within it (hours below 24, minutes and seconds below 60; 000000 is
// midnight). The first sample lies 0.5 / binWidth seconds before it and the
// end as far after it, each computed in double precision from the second of
// the day and rounded to the nearest millisecond, carried into other days,
// months and years as needed. A start before the year 1 or after 9999 is
// not known either (the end may fall in the year 10000).
CaptureTime CaptureStartTime(int32_t date, int32_t time, float binWidth);
