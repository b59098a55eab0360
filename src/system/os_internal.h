// Shared by the platform sources of os.h.
#pragma once

// The next thread start allowed by the limit LimitThreadStarts sets?
bool MayStartThread();
