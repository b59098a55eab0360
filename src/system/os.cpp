// The parts of os.h that are the same on every platform.
#include "system/os.h"
#include "system/os_internal.h"

#include <atomic>
#include <new>

namespace {

std::atomic<int> gThreadStartsLeft{-1};  // negative: no limit
std::atomic<int> gAssumedIdleCores{-1};  // negative: ask the system

// The next thread start allowed by the limit LimitThreadStarts sets?
bool MayStartThread() {
  int left = gThreadStartsLeft.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return false;
    if (gThreadStartsLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  return true;
}

}  // namespace

ThreadStart* BeginThreadStart(ThreadHandle& thread, void (*entry)(void*), void* context) {
  thread = ThreadHandle();
  if (!MayStartThread()) return nullptr;
  return new (std::nothrow) ThreadStart{entry, context};
}

void EndThreadStart(ThreadStart* start) { delete start; }

void RunThreadStart(void* start) {
  const ThreadStart begun = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  begun.entry(begun.context);
}

void LimitThreadStarts(int starts) { gThreadStartsLeft.store(starts < 0 ? -1 : starts); }

unsigned IdleCores() {
  const int assumed = gAssumedIdleCores.load(std::memory_order_relaxed);
  if (assumed < 0) return IdleCoresOfSystem();
  const unsigned usable = UsableCores();
  const unsigned cores = assumed < 1 ? 1u : static_cast<unsigned>(assumed);
  return cores < usable ? cores : usable;
}

void AssumeIdleCores(int cores) { gAssumedIdleCores.store(cores < 0 ? -1 : cores, std::memory_order_relaxed); }
