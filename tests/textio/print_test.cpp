// The print operations, checked on the bytes that reach a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <chrono>
#include <thread>
#include <cstring>
#include <pthread.h>
#include <sys/time.h>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "common/types.h"
#include "support/test_support.h"
#include "textio/number_to_text.h"
#include "textio/print.h"

namespace {

using namespace std::string_literals;

// A channel writing to a fresh file; Bytes() flushes and reads it back.
class PrintToFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = scratch_.File("printed");
    channel_ = std::make_unique<OutputChannel>();
    channel_->fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(channel_->fd, 0);
  }
  void TearDown() override { close(channel_->fd); }

  std::string Bytes() {
    EXPECT_EQ(FlushChannel(*channel_), 0);
    return ReadFileBytes(path_);
  }

  OutputChannel& channel() { return *channel_; }

 private:
  ScratchDir scratch_;
  std::string path_;
  std::unique_ptr<OutputChannel> channel_;
};

TEST_F(PrintToFile, PrintInt32WritesTheTextAndOneBlank) {
  PrintInt32(channel(), 172600, false);
  PrintInt32(channel(), -5, true);
  PrintInt32(channel(), 0, false);
  EXPECT_EQ(Bytes(), " 172600 -5 \r\n 0 ");
}

TEST_F(PrintToFile, PrintSingleWritesNoBlankAfterTheText) {
  PrintSingle(channel(), 114.85519409179688f, false);
  PrintSingle(channel(), -1.0f, true);
  PrintSingle(channel(), 12345678.0f, true);
  EXPECT_EQ(Bytes(), " 114.8552-1\r\n 1.234568e+007\r\n");
}

TEST_F(PrintToFile, BytesAndTextPassEveryByteZerosIncluded) {
  const std::string bytes = "a\0b\x1A\r\n\xFF"s;
  WriteBytes(channel(), bytes.data(), bytes.size());
  WriteBytes(channel(), "", 0);        // nothing
  PrintText(channel(), bytes.data(), bytes.size(), false);
  PrintText(channel(), "*", 1, true);
  PrintText(channel(), "", 0, true);   // just the line end
  WriteLineEnd(channel());
  EXPECT_EQ(Bytes(), bytes + bytes + "*\r\n\r\n\r\n");
}

TEST_F(PrintToFile, ObservationLineComposesFromTheForms) {
  // date text, " ", the time, start and end hours, the line end
  PrintText(channel(), "2015-08-16", 10, false);
  PrintText(channel(), " ", 1, false);
  PrintInt32(channel(), 172600, false);
  PrintSingle(channel(), 17.116334f, false);
  PrintSingle(channel(), 17.750332f, true);
  EXPECT_EQ(Bytes(), "2015-08-16  172600  17.11633 17.75033\r\n");
}

TEST_F(PrintToFile, SampleDumpValuesRunTogether) {
  const float values[] = {0.5f, -0.25f, -1.0f, 2.0f, 0.0f, 0.0f, 0.0f, -0.0f};
  for (int k = 0; k < 4; ++k) {
    PrintSingle(channel(), values[2 * k], false);
    PrintText(channel(), " ", 1, false);
    PrintSingle(channel(), values[2 * k + 1], false);
  }
  EXPECT_EQ(Bytes(), " 0.5 -0.25-1  2 0  0 0 -0");
}

TEST_F(PrintToFile, LongRunsAcrossTheBufferKeepEveryByteInOrder) {
  // A whole sample dump's worth of numbers, with integers, a block larger
  // than the channel's buffer and line ends mixed in at odd places.
  std::mt19937 random(114);
  std::string expected;
  std::string block(kChannelBufferSize + 123, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
  char text[kSingleTextCapacity];
  for (int i = 0; i < 2 * kTransformSize; ++i) {
    float value = static_cast<float>(std::ldexp(static_cast<double>(random()) - 2147483648.0, -20));
    bool endsLine = i % 1001 == 0;
    PrintSingle(channel(), value, endsLine);
    expected.append(text, static_cast<size_t>(FormatSingle(value, text)));
    if (endsLine) expected += "\r\n";
    if (i % 4099 == 0) {
      int32_t integer = static_cast<int32_t>(random());
      PrintInt32(channel(), integer, false);
      char digits[kInt32TextCapacity];
      expected.append(digits, static_cast<size_t>(FormatInt32(integer, digits)));
      expected += ' ';
    }
    if (i == 300000) {
      PrintText(channel(), block.data(), block.size(), true);
      expected += block + "\r\n";
    }
  }
  std::string bytes = Bytes();
  ASSERT_EQ(bytes.size(), expected.size());
  EXPECT_TRUE(bytes == expected);
}

// Large blocks leave the channel in writes that end on multiples of the
// buffer's size; what lies beyond waits in the buffer, and every byte
// reaches the file once, in order.
TEST_F(PrintToFile, LargeBlocksGoOutInWritesEndingOnBufferMultiples) {
  struct Step {
    size_t length;      // bytes printed
    uint64_t offset;    // channel.offset afterwards
  };
  const Step steps[] = {
      {100, 0},                                  // buffered
      {200000, 3 * kChannelBufferSize},          // 100 + 200000 bytes, 3492 kept
      {kChannelBufferSize, 4 * kChannelBufferSize},
      {10, 4 * kChannelBufferSize},              // fits the buffer
      {5 * kChannelBufferSize + 1, 9 * kChannelBufferSize},
  };
  std::string expected;
  char next = 0;
  for (const Step& step : steps) {
    std::string block(step.length, '\0');
    for (char& c : block) c = next++;
    WriteBytes(channel(), block.data(), block.size());
    expected += block;
    EXPECT_EQ(channel().offset, step.offset) << "after " << step.length << " bytes";
    EXPECT_EQ(channel().offset + channel().used, expected.size());
  }
  EXPECT_TRUE(Bytes() == expected);
}

}  // namespace

namespace {

// A write that the file size limit cuts short: the bytes up to the limit
// are exactly the first ones printed, and the channel records the error.
TEST(WriteBytesShortWrite, KeepsTheOrderUpToTheFailure) {
  ScratchDir dir;
  const std::string path = dir.File("limited");
  auto channel = std::make_unique<OutputChannel>();
  channel->fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(channel->fd, 0);
  std::string expected(3 * kChannelBufferSize + 777, '\0');
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>(i * 13 + i / 251);
  WriteBytes(*channel, expected.data(), 1000);  // buffered, then written with the block
  const rlim_t limit = 70000;
  void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous;
  getrlimit(RLIMIT_FSIZE, &previous);
  rlimit lowered = previous;
  lowered.rlim_cur = limit;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  WriteBytes(*channel, expected.data() + 1000, expected.size() - 1000);
  const int error = FlushChannel(*channel);
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  close(channel->fd);
  EXPECT_EQ(error, EFBIG);
  EXPECT_TRUE(ReadFileBytes(path) == expected.substr(0, limit));
}

}  // namespace

namespace {

extern "C" void IgnoreAlarm(int) {}

// Writes to a pipe that a slow reader drains, interrupted by a timer: the
// writes come back short or interrupted, and the channel goes on from the
// byte where each stopped.
TEST(WriteBytesShortWrite, InterruptedWritesToAPipeGoOnWhereTheyStopped) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string expected(16 * kChannelBufferSize + 321, '\0');
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>(i * 31 + i / 509);

  // The reader must not take the timer's signals.
  sigset_t alarm, previousMask;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, &previousMask);
  std::string received;
  std::thread reader([&] {
    char piece[4096];
    for (;;) {
      ssize_t got = read(fds[0], piece, sizeof piece);
      if (got <= 0) break;
      received.append(piece, static_cast<size_t>(got));
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

  struct sigaction action, previousAction;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = IgnoreAlarm;  // no SA_RESTART: writes return early
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, &previousAction);
  itimerval every{{0, 300}, {0, 300}}, stop{};
  setitimer(ITIMER_REAL, &every, nullptr);

  auto channel = std::make_unique<OutputChannel>();
  channel->fd = fds[1];
  WriteBytes(*channel, expected.data(), 100);
  WriteBytes(*channel, expected.data() + 100, expected.size() - 100);
  const int error = FlushChannel(*channel);

  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &previousAction, nullptr);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
}

}  // namespace
