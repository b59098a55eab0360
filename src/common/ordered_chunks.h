// Ordered fan-out over worker threads, for work that splits into chunks whose
// results must be used in order (formatting text, parsing text).
//
// RunChunksInOrder(count, workers, slots, produce, consume) calls
// produce(chunk, slot) for chunk = 0 .. count - 1 on `workers` threads
// (chunk c on worker c % workers, into slot c % slots) and consume(chunk,
// slot) on the calling thread, strictly in chunk order. A slot is reused only
// after the chunk in it has been consumed, so at most `slots` chunks are in
// flight and the memory a slot stands for stays bounded. consume returns
// false to stop early; produce is then not called for further chunks.
// With workers == 0 everything runs on the calling thread. Returns false if
// consume stopped the run.
//
// produce must only touch its slot and read shared input; the results are
// the same whatever the threads' timing.
#pragma once

#ifdef __linux__
#include <sched.h>
#endif

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

template <typename Produce, typename Consume>
bool RunChunksInOrder(size_t count, unsigned workers, unsigned slots, Produce&& produce,
                      Consume&& consume) {
  if (workers == 0 || count <= 1) {
    for (size_t chunk = 0; chunk < count; ++chunk) {
      produce(chunk, 0u);
      if (!consume(chunk, 0u)) return false;
    }
    return true;
  }
  if (slots < workers) slots = workers;

  constexpr size_t kEmpty = ~size_t{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<size_t> filled(slots, kEmpty);  // the chunk a slot holds ready
  size_t consumed = 0;                        // chunks consumed so far
  bool stop = false;

  auto work = [&](unsigned worker) {
    for (size_t chunk = worker; chunk < count; chunk += workers) {
      const unsigned slot = static_cast<unsigned>(chunk % slots);
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || chunk < consumed + slots; });
        if (stop) return;
      }
      produce(chunk, slot);
      {
        std::lock_guard<std::mutex> lock(mutex);
        filled[slot] = chunk;
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned worker = 0; worker < workers; ++worker) threads.emplace_back(work, worker);

  bool completed = true;
  for (size_t chunk = 0; chunk < count; ++chunk) {
    const unsigned slot = static_cast<unsigned>(chunk % slots);
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return filled[slot] == chunk; });
    }
    if (!consume(chunk, slot)) {
      completed = false;
      break;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      consumed = chunk + 1;
    }
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  changed.notify_all();
  for (std::thread& thread : threads) thread.join();
  return completed;
}

// Worker threads worth starting beside the calling thread: one fewer than
// the cores this process may run on, at most `most`; none on a single core,
// where threads would only take turns.
inline unsigned SpareWorkers(unsigned most) {
  unsigned cores = std::thread::hardware_concurrency();
#ifdef __linux__
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
  unsigned spare = cores > 1 ? cores - 1 : 0;
  return spare < most ? spare : most;
}
