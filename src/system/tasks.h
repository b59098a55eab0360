// Work that runs beside the calling thread, and the hand-overs between them.
//
//   Task task;
//   auto work = [&] { ... };
//   RunTask(task, work);   // on a thread of its own if one can be had, else now
//   ...                    // the caller's own work meanwhile
//   AwaitTask(task);       // the work is done
//
// A task that gets no thread is no failure: its work is done at once on the
// calling thread, with the same results. A task gets no thread either when
// no core beside the caller's is idle: there it would only take turns with
// the caller. `work` must stay alive until
// AwaitTask. Work that must not run on the caller (it waits for the caller)
// is started with StartTaskThread, which says whether it got a thread.
//
// A Notice is a value one thread posts once and another awaits, for a task
// that has something to tell before it ends. Threads that hand over through
// other atomics wait on them with AwaitChange (system/os.h).
#pragma once

#include <atomic>

#include "system/os.h"

struct Task {
  ThreadHandle thread;
};

template <typename Work>
void RunWork(void* work) {
  (*static_cast<Work*>(work))();
}

// Starts work() on a thread of its own; false, with nothing started, when
// no thread can be had.
template <typename Work>
[[nodiscard]] bool StartTaskThread(Task& task, Work& work) {
  return StartThread(task.thread, RunWork<Work>, &work);
}

// Runs work() on a thread of its own when a core is idle for it and a
// thread can be had, else at once.
template <typename Work>
void RunTask(Task& task, Work& work) {
  if (IdleCores() < 2 || !StartTaskThread(task, work)) work();
}

// Waits until the task's work is done (at once if it ran on the caller).
inline void AwaitTask(Task& task) { JoinThread(task.thread); }

struct Notice {
  static constexpr int kNotPosted = -1;
  std::atomic<int32_t> value{kNotPosted};
};

// Posts value (not negative) and wakes the thread awaiting it.
inline void PostNotice(Notice& notice, int value) {
  notice.value.store(value, std::memory_order_release);
  WakeAllWaiters(notice.value);
}

// Waits until the notice is posted; returns its value.
inline int AwaitNotice(Notice& notice) {
  int seen = notice.value.load(std::memory_order_acquire);
  while (seen == Notice::kNotPosted) {
    AwaitChange(notice.value, seen);
    seen = notice.value.load(std::memory_order_acquire);
  }
  return seen;
}
