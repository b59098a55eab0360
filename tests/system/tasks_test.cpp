// Tasks run beside the caller when a thread can be had and at once on the
// caller when not; a notice hands a value from one thread to another.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "system/os.h"
#include "system/os_internal.h"
#include "system/tasks.h"

namespace {

// Lifts the test limit on thread starts when it goes out of scope.
struct ThreadStartLimit {
  explicit ThreadStartLimit(int starts) { LimitThreadStarts(starts); }
  ~ThreadStartLimit() { LimitThreadStarts(-1); }
};

// Sets what IdleCores() says until it goes out of scope.
struct IdleCoresAssumed {
  explicit IdleCoresAssumed(int cores) { AssumeIdleCores(cores); }
  ~IdleCoresAssumed() { AssumeEveryCoreIdle(); }
};

TEST(Tasks, ATaskRunsOnAThreadOfItsOwnWhenOneCanBeHad) {
  if (UsableCores() < 2) GTEST_SKIP() << "one usable core: tasks run on the caller";
  IdleCoresAssumed idle(2);
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn;
  Task task;
  auto work = [&] { ranOn = std::this_thread::get_id(); };
  RunTask(task, work);
  AwaitTask(task);
  EXPECT_NE(ranOn, std::thread::id());
  EXPECT_NE(ranOn, caller);
}

// The limit lets the first `starts` tasks have threads; the rest run at once
// on the caller, and every one of them runs exactly once.
TEST(Tasks, ATaskThatGetsNoThreadRunsAtOnceOnTheCaller) {
  if (UsableCores() < 2) GTEST_SKIP() << "one usable core: tasks run on the caller";
  IdleCoresAssumed idle(2);
  const std::thread::id caller = std::this_thread::get_id();
  for (int starts : {0, 1, 2}) {
    ThreadStartLimit limit(starts);
    Task tasks[3];
    std::thread::id ranOn[3];
    std::atomic<int> runs{0};
    auto work0 = [&] { ranOn[0] = std::this_thread::get_id(); ++runs; };
    auto work1 = [&] { ranOn[1] = std::this_thread::get_id(); ++runs; };
    auto work2 = [&] { ranOn[2] = std::this_thread::get_id(); ++runs; };
    RunTask(tasks[0], work0);
    RunTask(tasks[1], work1);
    RunTask(tasks[2], work2);
    for (Task& task : tasks) AwaitTask(task);
    EXPECT_EQ(runs.load(), 3) << starts;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ranOn[i] == caller, i >= starts) << starts << " task " << i;
  }
}

TEST(Tasks, StartTaskThreadSaysWhenItGotNoThreadAndRunsNothing) {
  ThreadStartLimit limit(0);
  Task task;
  bool ran = false;
  auto work = [&] { ran = true; };
  EXPECT_FALSE(StartTaskThread(task, work));
  AwaitTask(task);  // a task that never started is awaited at once
  EXPECT_FALSE(ran);
}

TEST(Tasks, ANoticeCarriesItsValueToTheThreadAwaitingIt) {
  for (int value : {0, 5}) {
    Notice notice;
    int seenBefore = -2;
    Task task;
    auto work = [&] {
      seenBefore = 7;  // written before the post: visible once it is awaited
      PostNotice(notice, value);
    };
    RunTask(task, work);
    EXPECT_EQ(AwaitNotice(notice), value);
    EXPECT_EQ(seenBefore, 7);
    AwaitTask(task);
  }
}

// With no core idle beside the caller's, a task runs on the caller even
// where a thread could be had.
TEST(Tasks, ATaskRunsOnTheCallerWhenNoOtherCoreIsIdle) {
  IdleCoresAssumed idle(1);
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn;
  Task task;
  auto work = [&] { ranOn = std::this_thread::get_id(); };
  RunTask(task, work);
  AwaitTask(task);
  EXPECT_EQ(ranOn, caller);
}

// Threads are kept and handed the next work: each work still starts in
// the floating-point environment of the thread that started it, and a join
// waits for exactly the work it started, also when the same thread has
// taken further work meanwhile.
TEST(Tasks, EveryWorkStartsInItsStartersFloatingPointEnvironment) {
  for (int round = 0; round < 8; ++round) {
    const int mode = round % 2 == 0 ? FE_UPWARD : FE_TONEAREST;
    ASSERT_EQ(std::fesetround(mode), 0);
    int seen = -1;
    auto work = [&] { seen = std::fegetround(); };
    Task task;
    const bool started = StartTaskThread(task, work);
    std::fesetround(FE_TONEAREST);
    ASSERT_TRUE(started);
    AwaitTask(task);
    EXPECT_EQ(seen, mode) << "round " << round;
  }
}

TEST(Tasks, AJoinWaitsForItsOwnWorkWhileThreadsAreReused) {
  constexpr int kWorks = 64;
  std::vector<std::atomic<int>> done(kWorks);
  std::vector<Task> tasks(kWorks);
  struct Work {
    std::atomic<int>* flag;
    int delayMicroseconds;
    void operator()() {
      std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
      flag->store(1);
    }
  };
  std::vector<Work> works(kWorks);
  // Short and long works in turn, joined in another order than started,
  // several rounds over the same threads.
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < kWorks; ++i) {
      done[i].store(0);
      works[i] = Work{&done[i], (i * 7 + round) % 5 * 200};
      ASSERT_TRUE(StartTaskThread(tasks[i], works[i])) << i;
      if (i % 3 == 2) {  // some joined at once, freeing their threads for the next
        AwaitTask(tasks[i]);
        EXPECT_EQ(done[i].load(), 1) << "round " << round << " work " << i;
      }
    }
    for (int i = kWorks - 1; i >= 0; --i) {
      AwaitTask(tasks[i]);
      EXPECT_EQ(done[i].load(), 1) << "round " << round << " work " << i;
    }
  }
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

TEST(Tasks, AChildOfForkStartsThreadsOfItsOwn) {
  if (kThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer does not start threads after a multi-threaded fork";
  // The parent has threads parked from earlier work; the child has none of
  // them and must start its own, not hand work to threads it lacks.
  int value = 0;
  auto parentWork = [&] { value = 1; };
  Task parentTask;
  ASSERT_TRUE(StartTaskThread(parentTask, parentWork));
  AwaitTask(parentTask);
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);  // a work handed to a missing thread would wait for ever
    int childValue = 0;
    auto childWork = [&] { childValue = 2; };
    Task task;
    if (!StartTaskThread(task, childWork)) _exit(3);
    AwaitTask(task);
    _exit(childValue == 2 ? 0 : 4);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(Os, UsableCoresIsAtLeastOne) { EXPECT_GE(UsableCores(), 1u); }

TEST(Os, IdleCoresAreAtLeastOneAndNoMoreThanTheUsableOnes) {
  EXPECT_GE(IdleCores(), 1u);
  EXPECT_LE(IdleCores(), UsableCores());
  struct Case {
    int assumed;
    unsigned expected;
  };
  for (Case c : {Case{0, 1u}, Case{1, 1u}, Case{1000, UsableCores()}}) {
    IdleCoresAssumed idle(c.assumed);
    EXPECT_EQ(IdleCores(), c.expected) << c.assumed;
  }
}

TEST(Os, MappedMemoryIsZeroAlignedAndWritable) {
  MemoryMapping memory;
  ASSERT_EQ(MapZeroedMemory(memory, size_t{3} << 20), 0);
  ASSERT_NE(memory.start, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.start) % (size_t{2} << 20), 0u);
  unsigned char* bytes = static_cast<unsigned char*>(memory.start);
  for (size_t i = 0; i < memory.size; i += 4096) ASSERT_EQ(bytes[i], 0) << i;
  bytes[memory.size - 1] = 1;
  UnmapMemory(memory);
  EXPECT_EQ(memory.start, nullptr);
}

}  // namespace
