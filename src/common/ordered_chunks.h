// Ordered fan-out over worker threads, for work that splits into chunks whose
// results must be used in order (formatting text, parsing text).
//
// RunChunksInOrder(count, workers, slots, produce, consume) calls
// produce(chunk, slot, worker) for chunk = 0 .. count - 1 on `workers`
// threads (each worker takes the next chunk not yet taken; chunk c goes into
// slot c % slots; worker, below `workers`, names the thread, whose chunks
// are produced one after another) and consume(chunk, slot) on the calling
// thread, strictly in chunk order. A slot is reused only after the chunk in
// it has been consumed, so at most `slots` chunks are in flight and the
// memory a slot stands for stays bounded. consume returns
// false to stop early; produce is then not called for further chunks.
// workers is what is asked for: a worker that gets no thread is left out,
// and with none (or workers == 0) everything runs on the calling thread,
// with the same results. Returns false if
// consume stopped the run. The overload with `meanwhile` calls it once on the
// calling thread, once the workers are started and before the first consume:
// work that may go on while the first chunks are produced.
//
// produce must only touch its slot and read shared input; the results are
// the same whatever the threads' timing.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

#include "system/os.h"
#include "system/tasks.h"

template <typename Produce, typename Consume, typename Meanwhile>
bool RunChunksInOrder(size_t count, unsigned workers, unsigned slots, Produce&& produce,
                      Consume&& consume, Meanwhile&& meanwhile) {
  auto alone = [&] {
    meanwhile();
    for (size_t chunk = 0; chunk < count; ++chunk) {
      produce(chunk, 0u, 0u);
      if (!consume(chunk, 0u)) return false;
    }
    return true;
  };
  if (workers == 0 || count <= 1) return alone();
  if (slots < workers) slots = workers;

  // The hand-overs are atomics that threads wait on: a thread sleeps only
  // when what it needs is not there yet, and nobody takes a lock another
  // may hold. (A lock shared by all made the calling thread sleep on it now
  // and then, and waking a sleeping thread can take a third of a
  // millisecond on a virtual machine.)
  constexpr size_t kEmpty = ~size_t{0};
  constexpr size_t kStopped = ~size_t{0};  // in `consumed`: no more chunks wanted
  struct alignas(64) Slot {
    std::atomic<size_t> filled{kEmpty};  // the chunk the slot holds ready
  };
  // Memory that cannot be had is like threads that cannot: all on the caller.
  std::unique_ptr<Slot[]> filled(new (std::nothrow) Slot[slots]);
  if (!filled) return alone();
  alignas(64) std::atomic<size_t> consumed{0};  // chunks consumed so far, or kStopped

  // Chunks are taken as workers come free, not dealt out in turn: a worker
  // that starts late or is held up for a while (a millisecond or two at
  // times on a virtual machine) then takes fewer, instead of holding up the
  // chunks dealt to it and, through the slots, everyone else.
  alignas(64) std::atomic<size_t> next{0};
  auto work = [&](unsigned worker) {
    for (size_t chunk = next.fetch_add(1, std::memory_order_relaxed); chunk < count;
         chunk = next.fetch_add(1, std::memory_order_relaxed)) {
      const unsigned slot = static_cast<unsigned>(chunk % slots);
      for (;;) {  // until the slot is free
        const size_t seen = consumed.load(std::memory_order_acquire);
        if (seen == kStopped) return;
        if (chunk < seen + slots) break;
        AwaitChange(consumed, seen, std::memory_order_acquire);
      }
      produce(chunk, slot, worker);
      filled[slot].filled.store(chunk, std::memory_order_release);
      WakeOneWaiter(filled[slot].filled);  // only the calling thread waits on it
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

  bool completed = true;
  for (size_t chunk = 0; chunk < count; ++chunk) {
    const unsigned slot = static_cast<unsigned>(chunk % slots);
    for (size_t ready = filled[slot].filled.load(std::memory_order_acquire); ready != chunk;
         ready = filled[slot].filled.load(std::memory_order_acquire)) {
      AwaitChange(filled[slot].filled, ready, std::memory_order_acquire);
    }
    if (!consume(chunk, slot)) {
      completed = false;
      break;
    }
    consumed.store(chunk + 1, std::memory_order_release);
    WakeAllWaiters(consumed);
  }
  consumed.store(kStopped, std::memory_order_release);
  WakeAllWaiters(consumed);
  for (unsigned worker = 0; worker < started; ++worker) AwaitTask(crew[worker].task);
  return completed;
}

template <typename Produce, typename Consume>
bool RunChunksInOrder(size_t count, unsigned workers, unsigned slots, Produce&& produce,
                      Consume&& consume) {
  return RunChunksInOrder(count, workers, slots, produce, consume, [] {});
}

// Worker threads worth starting beside the calling thread: one fewer than
// the cores this process may run on, at most `most`; none on a single core,
// where threads would only take turns.
inline unsigned SpareWorkers(unsigned most) {
  unsigned cores = UsableCores();
  unsigned spare = cores > 1 ? cores - 1 : 0;
  return spare < most ? spare : most;
}
