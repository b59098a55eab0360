// Profiling builds (-DSPECTRUM2IQ_PHASE_TIMES=ON) print how long each phase
// of a run took to standard error; ordinary builds compile this away.
// Private to the run module.
#pragma once

#ifdef SPECTRUM2IQ_PHASE_TIMES
#include <chrono>
#include <cstdio>

// Marks the end of the phase named `finished` ("" for the run's start).
inline void MarkPhase(const char* finished) {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last;
  static bool started = false;
  const Clock::time_point now = Clock::now();
  // The absolute clock reading lets a harness place the phases in a run.
  const double at = std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
  if (started) {
    std::fprintf(stderr, "%-12s %7.3f ms  at %.3f\n", finished,
                 std::chrono::duration<double, std::milli>(now - last).count(), at);
  } else {
    std::fprintf(stderr, "%-12s at %.3f\n", "main", at);
  }
  started = true;
  last = now;
}
#else
inline void MarkPhase(const char*) {}
#endif
