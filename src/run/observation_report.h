// The console line that tells when the observation was made and which span
// of hours the recording covers.
#pragma once

#include "run/spectrum_import.h"
#include "textio/print.h"

// The recording's window in decimal hours around the time of hours,
// minutes and seconds, each rounding fixed: the sums in a 64-bit
// significand where long double has one (x86); other formats give the same
// bits for every time a header can spell (checked by the tests on each
// platform).
struct ReportWindow {
  float start;
  float end;
};
ReportWindow ObservationWindow(double hours, double minutes, double seconds, float binWidth);

// Prints "yyyy-mm-dd", a blank, the time as read, and the start and end of
// the recording's window in decimal hours, ending the line with CR LF.
void PrintObservationReport(OutputChannel& console, const ObservationHeader& header,
                            float binWidth);
