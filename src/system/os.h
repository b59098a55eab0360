// The operating system's services the run uses beyond files: threads and
// the waits between them, the processor cores it may use, zero-filled
// memory, the floating-point environment. Plain records only: each platform implements this header in
// a source of its own (os_posix.cpp, os_windows.cpp, os_web.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// A thread started by StartThread, until JoinThread.
struct ThreadHandle {
  uint64_t value = 0;
  bool running = false;
};

// Starts entry(context) on a thread of its own: one that an earlier start
// left parked when there is one, else a new one (threads are kept for the
// process's life). Returns false, with nothing started, when the system
// gives no thread (or a test limit says so, os_internal.h); the caller then does the work
// some other way. Never throws. The work starts in the caller's
// floating-point environment, as on a new thread; the thread has a stack
// of 256 KiB and takes no asynchronous signal (interrupts, requests to
// stop): those go to the threads not started here.
[[nodiscard]] bool StartThread(ThreadHandle& thread, void (*entry)(void* context), void* context);

// Waits for a started thread's work to end; does nothing for one not
// running.
void JoinThread(ThreadHandle& thread);

// The processor cores this process may run on, at least 1.
unsigned UsableCores();

// Of the usable cores, those that no other program's work holds at this
// moment (the caller's core and those of threads from StartThread count as
// idle): at least 1, at most UsableCores(). Where the system does not say
// how busy it is, every usable core counts as idle.
unsigned IdleCores();

// Zero-filled memory of its own mapping, aligned to 2 MiB and offered to the
// system as huge pages (advice only); on the web page, from the module's
// heap, aligned to 64 bytes.
struct MemoryMapping {
  void* start = nullptr;  // the aligned start, `size` bytes usable
  size_t size = 0;
  void* mapping = nullptr;
  size_t mappingSize = 0;
};

// Returns 0 or an errno value, with nothing mapped.
[[nodiscard]] int MapZeroedMemory(MemoryMapping& memory, size_t size);

void UnmapMemory(MemoryMapping& memory);

// Round to nearest, ties to even; x87 arithmetic with the 64-bit
// significand; subnormals kept (no flush to zero); NaN operands passed on
// where the processor may replace them; no exception traps. For the calling
// thread: every thread that computes sets it. Set per processor family, on
// every operating system, in floating_point_<family>.cpp (x86, arm, riscv);
// another processor has none and the link fails.
void EstablishFloatingPoint();

// Waiting on a 32-bit atomic until its value changes, and waking those who
// wait: AwaitChange sleeps while value holds `seen` and may return early
// (callers load the value again). POSIX systems use the standard library's
// wait and notify; Windows its own wait on an address, since libstdc++
// (before GCC 13) can lose a wake-up there and leave a thread asleep. The
// web page has one thread: its wait returns at once.
void AwaitChange(const std::atomic<uint32_t>& value, uint32_t seen);
void AwaitChange(const std::atomic<int32_t>& value, int32_t seen);
void WakeOneWaiter(std::atomic<uint32_t>& value);
void WakeAllWaiters(std::atomic<uint32_t>& value);
void WakeAllWaiters(std::atomic<int32_t>& value);

// Called first thing in main. Where the system hands the arguments over
// in another form (Windows: UTF-16, wildcard patterns still unexpanded),
// replaces them by their UTF-8 text with the patterns expanded, so that
// every name reaches the file system unchanged; elsewhere leaves them as
// they are. Standard output and standard error then pass bytes unchanged
// (no line-end translation).
void TakeProgramArguments(int& argc, char**& argv);
