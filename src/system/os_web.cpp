// os.h for the web page: one thread (the page's worker), memory from the
// module's own heap, and WebAssembly's fixed floating point.
#include "system/os.h"
#include "system/os_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

bool StartThread(ThreadHandle& thread, void (*)(void*), void*) {
  thread = ThreadHandle();
  return false;  // every task runs at once on the caller
}

void JoinThread(ThreadHandle& thread) { thread = ThreadHandle(); }

unsigned UsableCores() { return 1; }

unsigned IdleCoresOfSystem() { return 1; }

// Aligned to 64 bytes, as the working arrays ask; a page has no huge pages
// to offer the memory as.
int MapZeroedMemory(MemoryMapping& memory, size_t size) {
  memory = MemoryMapping();
  constexpr size_t kAlignment = 64;
  const size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
  void* start = std::aligned_alloc(kAlignment, rounded);
  if (start == nullptr) return ENOMEM;
  std::memset(start, 0, rounded);
  memory.start = start;
  memory.size = size;
  memory.mapping = start;
  memory.mappingSize = rounded;
  return 0;
}

void UnmapMemory(MemoryMapping& memory) {
  std::free(memory.mapping);
  memory = MemoryMapping();
}

// WebAssembly rounds to nearest with ties to even, keeps subnormals and
// never traps; there is nothing to set.
void EstablishFloatingPoint() {}

// One thread only: a value awaited can have been changed by no one else, so
// the wait returns at once and the caller looks again; no one sleeps to be
// woken.
void AwaitChange(const std::atomic<uint32_t>&, uint32_t) {}
void AwaitChange(const std::atomic<int32_t>&, int32_t) {}
void WakeOneWaiter(std::atomic<uint32_t>&) {}
void WakeAllWaiters(std::atomic<uint32_t>&) {}
void WakeAllWaiters(std::atomic<int32_t>&) {}

void TakeProgramArguments(int&, char**&) {}
