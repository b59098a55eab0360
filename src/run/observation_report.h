// The console line that tells when the observation was made and which span
// of hours the recording covers.
#pragma once

#include "run/spectrum_import.h"
#include "textio/print.h"

// Prints "yyyy-mm-dd", a blank, the time as read, and the start and end of
// the recording's window in decimal hours, ending the line with CR LF.
void PrintObservationReport(OutputChannel& console, const ObservationHeader& header,
                            float binWidth);
