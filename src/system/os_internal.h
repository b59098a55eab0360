// Shared by the platform sources of os.h, and the limits that tests set.
// Private to the system module and the tests.
#pragma once

#include "system/os.h"

// What a new thread is to run. BeginThreadStart clears `thread` and makes
// the record, or returns null when no thread may be started (the limit
// LimitThreadStarts sets, or no memory); the platform's StartThread hands
// it to the new thread, or frees it with EndThreadStart when the system
// gives none. On the new thread, RunThreadStart takes the record, frees it
// and runs the work.
struct ThreadStart {
  void (*entry)(void*);
  void* context;
};
ThreadStart* BeginThreadStart(ThreadHandle& thread, void (*entry)(void*), void* context);
void EndThreadStart(ThreadStart* start);
void RunThreadStart(void* start);

// The idle cores as the system tells (IdleCores without a test's
// assumption): at least 1, at most UsableCores().
unsigned IdleCoresOfSystem();

// For tests: the next `starts` calls of StartThread may succeed, every
// later one fails as if the system had no thread to give. A negative value
// lifts the limit (the default).
void LimitThreadStarts(int starts);

// For tests: IdleCores() returns `cores` (within 1 .. UsableCores()) from
// now on, whatever the load. A negative value asks the system again (the
// default).
void AssumeIdleCores(int cores);
