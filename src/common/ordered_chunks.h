// Ordered fan-out over worker threads, for work that splits into chunks whose
// results must be used in order (formatting text, parsing text).
//
// RunChunksInOrder(count, workers, slots, produce, consume) calls
// produce(chunk, slot, worker) for chunk = 0 .. count - 1 and
// consume(chunk, slot) on the calling thread, strictly in chunk order.
// Chunks are produced by up to `workers` threads and by the calling thread
// itself, which takes the next chunk not yet taken whenever the one it must
// consume next is not ready: a run never waits on a worker that the system
// gives no time. Chunk c goes into slot c % slots; worker names the thread
// (below `workers` for a worker thread, `workers` itself for the calling
// thread), whose chunks are produced one after another. A slot is reused
// only after the chunk in it has been consumed, so at most `slots` chunks
// are in flight and the memory a slot stands for stays bounded. consume
// returns false to stop early; produce is then not called for further
// chunks. workers is what is asked for: no more than count - 1 are started
// (the calling thread takes a chunk too), a worker that gets no thread is
// left out, and with none (or workers == 0) everything runs on the calling
// thread, with the same results. Returns false if consume stopped the run.
// The overload with `meanwhile` calls it once on the calling thread, once
// the workers are started and before the first consume: work that may go on
// while the first chunks are produced.
//
// produce must only touch its slot and read shared input; the results are
// the same whatever the threads' timing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "system/os.h"
#include "system/tasks.h"

template <typename Produce, typename Consume, typename Meanwhile>
bool RunChunksInOrder(size_t count, unsigned workers, unsigned slots, Produce&& produce,
                      Consume&& consume, Meanwhile&& meanwhile) {
  const unsigned caller = workers;  // the calling thread's name as a producer
  auto alone = [&] {
    meanwhile();
    for (size_t chunk = 0; chunk < count; ++chunk) {
      produce(chunk, 0u, caller);
      if (!consume(chunk, 0u)) return false;
    }
    return true;
  };
  // Chunk numbers and slot marks are 32-bit words, which threads wait on
  // directly; larger counts (never met in practice) run on the caller.
  constexpr uint32_t kNone = ~uint32_t{0};
  constexpr uint32_t kStopped = ~uint32_t{0};  // in `freeFor`: no more chunks wanted
  if (workers == 0 || count <= 1 || count >= kNone / 2 || slots >= kNone / 2) return alone();
  if (workers > count - 1) workers = static_cast<unsigned>(count - 1);
  if (slots < workers) slots = workers;

  // The hand-overs are atomics that threads wait on: a thread sleeps only
  // when what it needs is not there yet, and nobody takes a lock another
  // may hold. (A lock shared by all would make the calling thread sleep on
  // it now and then, and waking a sleeping thread is slow on a virtual
  // machine: docs/measurements.md.) Each slot has its own marks, so that
  // freeing a slot wakes only the one worker waiting for it.
  struct alignas(64) Slot {
    std::atomic<uint32_t> ready{kNone};  // the chunk the slot holds ready
    std::atomic<uint32_t> freeFor{0};    // the chunk that may go into it next, or kStopped
  };
  // Memory that cannot be had is like threads that cannot: all on the caller.
  std::unique_ptr<Slot[]> slot(new (std::nothrow) Slot[slots]);
  if (!slot) return alone();
  for (unsigned s = 0; s < slots; ++s) slot[s].freeFor.store(s, std::memory_order_relaxed);

  // Chunks are taken as workers come free, not dealt out in turn: a worker
  // that starts late or is held up for a while (as happens on a virtual
  // machine) then takes fewer, instead of holding up the chunks dealt to
  // it and, through the slots, everyone else.
  alignas(64) std::atomic<uint32_t> next{0};
  const uint32_t chunks = static_cast<uint32_t>(count);
  auto work = [&](unsigned worker) {
    for (uint32_t chunk = next.fetch_add(1, std::memory_order_relaxed); chunk < chunks;
         chunk = next.fetch_add(1, std::memory_order_relaxed)) {
      Slot& into = slot[chunk % slots];
      for (uint32_t free = into.freeFor.load(std::memory_order_acquire); free != chunk;
           free = into.freeFor.load(std::memory_order_acquire)) {
        if (free == kStopped) return;
        AwaitChange(into.freeFor, free);
      }
      produce(size_t{chunk}, chunk % slots, worker);
      into.ready.store(chunk, std::memory_order_release);
      WakeOneWaiter(into.ready);  // only the calling thread waits on it
    }
  };
  struct Worker {
    Task task;
    unsigned number = 0;
    decltype(work)* body = nullptr;
    void operator()() { (*body)(number); }
  };
  std::unique_ptr<Worker[]> crew(new (std::nothrow) Worker[workers]);
  if (!crew) return alone();
  unsigned started = 0;
  for (unsigned worker = 0; worker < workers; ++worker) {
    crew[started].number = started;
    crew[started].body = &work;
    if (!StartTaskThread(crew[started].task, crew[started])) break;  // fewer threads than asked
    ++started;
  }
  if (started == 0) return alone();
  meanwhile();

  // The calling thread takes the next chunk not yet taken, if its slot is
  // free (the caller itself frees slots, so it must not wait for one).
  auto produceOne = [&](uint32_t consumedSoFar) {
    uint32_t chunk = next.load(std::memory_order_relaxed);
    do {
      if (chunk >= chunks || chunk >= consumedSoFar + slots) return false;
    } while (!next.compare_exchange_weak(chunk, chunk + 1, std::memory_order_relaxed));
    produce(size_t{chunk}, chunk % slots, caller);
    slot[chunk % slots].ready.store(chunk, std::memory_order_relaxed);  // read by this thread only
    return true;
  };

  bool completed = true;
  for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
    Slot& from = slot[chunk % slots];
    for (uint32_t ready = from.ready.load(std::memory_order_acquire); ready != chunk;
         ready = from.ready.load(std::memory_order_acquire)) {
      if (produceOne(chunk)) continue;
      AwaitChange(from.ready, ready);
    }
    if (!consume(size_t{chunk}, chunk % slots)) {
      completed = false;
      break;
    }
    from.freeFor.store(chunk + slots, std::memory_order_release);
    WakeOneWaiter(from.freeFor);  // the one worker that holds that chunk, if it waits
  }
  for (unsigned s = 0; s < slots; ++s) {
    slot[s].freeFor.store(kStopped, std::memory_order_release);
    WakeAllWaiters(slot[s].freeFor);
  }
  for (unsigned worker = 0; worker < started; ++worker) AwaitTask(crew[worker].task);
  return completed;
}

template <typename Produce, typename Consume>
bool RunChunksInOrder(size_t count, unsigned workers, unsigned slots, Produce&& produce,
                      Consume&& consume) {
  return RunChunksInOrder(count, workers, slots, produce, consume, [] {});
}
