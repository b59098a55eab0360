// Shared by the platform sources of os.h.
#pragma once

// The next thread start allowed by the limit LimitThreadStarts sets?
bool MayStartThread();

// The idle cores as the system tells (IdleCores without a test's
// assumption): at least 1, at most UsableCores().
unsigned IdleCoresOfSystem();
