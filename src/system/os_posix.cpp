// os.h for POSIX systems.
#include "system/os.h"
#include "system/os_internal.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

static_assert(sizeof(pthread_t) <= sizeof(uint64_t), "a thread id fits the handle");

namespace {

std::atomic<int> gLiveThreads{0};  // started by StartThread and not yet ended

// Threads of the whole system that are running or ready to run at this
// moment, the caller included; negative when unknown. On Linux the fourth
// field of /proc/loadavg counts them now ("running/total"), where the load
// averages lag by seconds to minutes: a batch of short runs is over before
// its load shows there. Elsewhere, the one-minute load average.
double RunnableThreads() {
#ifdef __linux__
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[128];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    text[got > 0 ? got : 0] = '\0';
    // "0.52 0.58 0.59 3/812 12345": the fourth field's first number.
    const char* field = text;
    for (int skip = 0; skip < 3 && field != nullptr; ++skip) {
      field = std::strchr(field, ' ');
      if (field != nullptr) ++field;
    }
    if (field != nullptr) {
      char* end = nullptr;
      const long running = std::strtol(field, &end, 10);
      if (end != field && *end == '/' && running >= 0) return static_cast<double>(running);
    }
  }
#endif
  double load[1];
  if (getloadavg(load, 1) == 1) return load[0] + 1.0;  // the average counts others; add the caller
  return -1.0;
}

// The cores the system has online, read once (the system reads a file for it).
long OnlineCores() {
  static const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online;
}

constexpr size_t kHugePage = size_t{2} << 20;

// The run's threads keep their frames small (a few KiB at most); an
// explicit size also keeps the reservation per thread, and so the address
// space a run needs, far below the default of the stack limit (8 MiB).
constexpr size_t kThreadStackSize = size_t{256} << 10;

// The signals a started thread does not take: everything but the faults
// that belong to the instruction that caused them. Requests to stop
// (SIGINT, SIGTERM, ...) then reach the thread that started the run, whose
// handler and whose creations of temporary files keep to one protocol.
sigset_t SignalsKeptFromThreads() {
  sigset_t set;
  sigfillset(&set);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&set, fault);
  return set;
}

}  // namespace

void AwaitChange(const std::atomic<uint32_t>& value, uint32_t seen) { value.wait(seen, std::memory_order_acquire); }

void AwaitChange(const std::atomic<int32_t>& value, int32_t seen) { value.wait(seen, std::memory_order_acquire); }

void WakeOneWaiter(std::atomic<uint32_t>& value) { value.notify_one(); }

void WakeAllWaiters(std::atomic<uint32_t>& value) { value.notify_all(); }

void WakeAllWaiters(std::atomic<int32_t>& value) { value.notify_all(); }

namespace {

// Started threads are kept once their work is done, parked, and the next
// start hands its work to a parked one: creating a thread and ending it
// costs tens of microseconds of system time (its stack, its start on
// another core, its exit), handing work to a parked thread a few. A slot
// holds one thread for the process's life; its `generation` counts the
// works handed to it, `finished` the works done.
constexpr int kPoolSize = 32;

enum : uint32_t { kSlotEmpty, kSlotClaimed, kSlotParked };

struct alignas(64) PoolSlot {
  std::atomic<uint32_t> state{kSlotEmpty};
  std::atomic<uint32_t> generation{0};  // the thread waits on it for work
  std::atomic<uint32_t> finished{0};    // the starter waits on it in JoinThread
  void* start = nullptr;  // the work, a ThreadStart record
  fenv_t environment;  // the starter's floating-point environment, taken over with the work
};

PoolSlot gPool[kPoolSize];

// A child of fork has none of the parent's threads: every slot is empty.
void ForgetPoolInChild() {
  for (PoolSlot& slot : gPool) {
    slot.state.store(kSlotEmpty, std::memory_order_relaxed);
    slot.generation.store(0, std::memory_order_relaxed);
    slot.finished.store(0, std::memory_order_relaxed);
  }
}

void* PoolThreadMain(void* argument) {
  PoolSlot& slot = *static_cast<PoolSlot*>(argument);
  for (uint32_t done = 0;;) {
    uint32_t generation = slot.generation.load(std::memory_order_acquire);
    while (generation == done) {
      slot.generation.wait(generation, std::memory_order_acquire);
      generation = slot.generation.load(std::memory_order_acquire);
    }
    // As a new thread would, the work starts in its starter's environment.
    fesetenv(&slot.environment);
    RunThreadStart(slot.start);
    done = generation;
    gLiveThreads.fetch_sub(1, std::memory_order_relaxed);
    // Parked before the work is reported done, so that the starter, once
    // it has joined, may start the next work on this very thread.
    slot.state.store(kSlotParked, std::memory_order_release);
    slot.finished.store(done, std::memory_order_release);
    slot.finished.notify_all();
  }
  return nullptr;
}

// Creates the slot's thread, parked. False when the system gives none.
bool CreatePoolThread(PoolSlot& slot) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  (void)pthread_attr_setstacksize(&attributes, kThreadStackSize);  // else the default
  (void)pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // The new thread inherits the mask in force while it is created.
  const sigset_t kept = SignalsKeptFromThreads();
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &kept, &saved);
  pthread_t id;
  const int failed = pthread_create(&id, &attributes, PoolThreadMain, &slot);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  pthread_attr_destroy(&attributes);
  return failed == 0;
}

}  // namespace

bool StartThread(ThreadHandle& thread, void (*entry)(void*), void* context) {
  ThreadStart* start = BeginThreadStart(thread, entry, context);
  if (start == nullptr) return false;
  static const bool registered = pthread_atfork(nullptr, nullptr, ForgetPoolInChild) == 0;
  (void)registered;
  // A parked thread, else a slot for a new one.
  int chosen = -1;
  bool fresh = false;
  for (int i = 0; i < kPoolSize && chosen < 0; ++i) {
    uint32_t expected = kSlotParked;
    if (gPool[i].state.compare_exchange_strong(expected, kSlotClaimed, std::memory_order_acquire)) chosen = i;
  }
  for (int i = 0; i < kPoolSize && chosen < 0; ++i) {
    uint32_t expected = kSlotEmpty;
    if (gPool[i].state.compare_exchange_strong(expected, kSlotClaimed, std::memory_order_acquire)) {
      chosen = i;
      fresh = true;
    }
  }
  if (chosen < 0) {  // every slot busy: no thread to be had
    EndThreadStart(start);
    return false;
  }
  PoolSlot& slot = gPool[chosen];
  if (fresh && !CreatePoolThread(slot)) {
    slot.state.store(kSlotEmpty, std::memory_order_release);
    EndThreadStart(start);
    return false;
  }
  slot.start = start;
  fegetenv(&slot.environment);
  gLiveThreads.fetch_add(1, std::memory_order_relaxed);
  const uint32_t generation = slot.generation.load(std::memory_order_relaxed) + 1;
  slot.generation.store(generation, std::memory_order_release);
  slot.generation.notify_one();
  thread.value = uint64_t{static_cast<uint32_t>(chosen)} << 32 | generation;
  thread.running = true;
  return true;
}

void JoinThread(ThreadHandle& thread) {
  if (!thread.running) return;
  PoolSlot& slot = gPool[thread.value >> 32];
  const uint32_t generation = static_cast<uint32_t>(thread.value);
  // The slot may already have taken further work once this one was done:
  // `finished` counts on past this generation then.
  uint32_t finished = slot.finished.load(std::memory_order_acquire);
  while (static_cast<int32_t>(finished - generation) < 0) {
    slot.finished.wait(finished, std::memory_order_acquire);
    finished = slot.finished.load(std::memory_order_acquire);
  }
  thread = ThreadHandle();
}

unsigned UsableCores() {
#ifdef __linux__
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const long online = OnlineCores();
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

unsigned IdleCoresOfSystem() {
  const unsigned usable = UsableCores();
  const double runnable = RunnableThreads();
  if (runnable < 0) return usable;
  // Other work: the count less the caller and the threads this process
  // started (they end soon, and the caller's work is what they do). The
  // count is for the whole system; when this process may use only some of
  // the cores, the others' work goes to the rest first, so the usable cores
  // lose only what the rest cannot take.
  long online = OnlineCores();
  if (online < static_cast<long>(usable)) online = static_cast<long>(usable);
  const double own = 1.0 + gLiveThreads.load(std::memory_order_relaxed);
  // A core counts as busy only for a whole core's worth of other work: a
  // share of one is mostly short work (the system's own, writing files out)
  // that is gone before a thread started now would have done much.
  const long busy = runnable > own ? static_cast<long>(runnable - own) : 0;
  const long idle = online - busy < static_cast<long>(usable) ? online - busy : static_cast<long>(usable);
  return idle < 1 ? 1u : static_cast<unsigned>(idle);
}

int MapZeroedMemory(MemoryMapping& memory, size_t size) {
  memory = MemoryMapping();
  size_t mappingSize = size + kHugePage;
  void* mapping = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return errno;
  uintptr_t aligned = (reinterpret_cast<uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1);
  unsigned char* start = reinterpret_cast<unsigned char*>(aligned);
  // One small page outside the usable memory is touched first. The first
  // fault in a mapping sets up its bookkeeping under the process's
  // memory-map lock; were that fault the first huge page's (zeroing 2 MiB,
  // slow at times), every thread being created or touching fresh memory
  // meanwhile would wait for it.
  unsigned char* spare = start > static_cast<unsigned char*>(mapping) ? static_cast<unsigned char*>(mapping)
                                                                      : start + size;
  *reinterpret_cast<volatile unsigned char*>(spare) = 0;
#ifdef MADV_HUGEPAGE
  madvise(start, size, MADV_HUGEPAGE);  // advice only: small pages work too
#endif
  memory.start = start;
  memory.size = size;
  memory.mapping = mapping;
  memory.mappingSize = mappingSize;
  return 0;
}

void UnmapMemory(MemoryMapping& memory) {
  if (memory.mapping != nullptr) munmap(memory.mapping, memory.mappingSize);
  memory = MemoryMapping();
}

void TakeProgramArguments(int&, char**&) {}
