// The run as a front end calls it: a resolved base name, the console's
// descriptor, and the outputs listed in their fixed order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "run/conversion.h"
#include "run/failure_report.h"
#include "run/outputs.h"
#include "system/input_file.h"
#include "support/test_support.h"

namespace {

BaseName BaseOf(const char* text) {
  BaseName base;
  std::snprintf(base.text, sizeof base.text, "%s", text);
  return base;
}

std::vector<std::string> NamesOf(const RunOutputs& outputs) {
  std::vector<std::string> names;
  for (size_t i = 0; i < outputs.count; ++i) names.push_back(outputs.item[i].name.c_str());
  return names;
}

// The fixed order is the order of naming and of failure: the spectrum file,
// the recording after the base name, the dump; every output has a file of
// its own.
TEST(ListOutputs, NamesEveryOutputInTheFixedOrder) {
  RunOutputs outputs;
  for (const char* base : {"20150816", "2015 081", "Gr\xC3\xB6\xC3\x9F" "e\xE2\x82\xAC" "12"}) {
    ListOutputs(BaseOf(base), RunOptions(), CaptureTime(), outputs);
    EXPECT_EQ(NamesOf(outputs), (std::vector<std::string>{"fft.dat", std::string(base) + ".wav", "out.txt"}));
    for (size_t i = 0; i < outputs.count; ++i) {
      EXPECT_EQ(outputs.item[i].error, 0);
      for (size_t j = 0; j < i; ++j) EXPECT_NE(outputs.item[i].file, outputs.item[j].file);
    }
  }
  // One output from the import, the others from the signal.
  EXPECT_EQ(outputs.item[0].kind->source, OutputSource::kImport);
  EXPECT_EQ(outputs.item[1].kind->source, OutputSource::kSignal);
  EXPECT_EQ(outputs.item[2].kind->source, OutputSource::kSignal);
}

// A front end chooses where the console bytes go: the run writes them
// there, exactly as the command line's run writes them to standard output,
// and nothing to standard output.
TEST(RunConversion, WritesTheConsoleToTheDescriptorGiven) {
  std::string text = "20150816 172600 0 0\r\n";
  for (int k = 0; k < 1000; ++k) text += "1.5 -2.5\r\n";
  ScratchDir byCommand, byRequest;
  WriteFileBytes(byCommand.File("20150816.txt"), text);
  WriteFileBytes(byRequest.File("20150816.txt"), text);
  const ProcessResult command = RunConverter(byCommand.path, {"20150816"});
  ASSERT_EQ(command.exitStatus, 0) << command.err;

  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(byRequest.path.c_str()), 0);
  std::fflush(stdout);
  const int savedOut = dup(1);
  const int standardOut = open("standard.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(standardOut, 1);
  close(standardOut);
  const int console = open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  RunRequest request;
  request.base = BaseOf("20150816");
  request.options.console = console;
  const RunOutcome outcome = RunConversion(request);
  close(console);
  dup2(savedOut, 1);
  close(savedOut);
  ASSERT_EQ(chdir(previous), 0);

  EXPECT_EQ(outcome.error, 0);
  EXPECT_EQ(ReadFileBytes(byRequest.File("console.out")), command.out);
  EXPECT_EQ(ReadFileBytes(byRequest.File("standard.out")), "");
  for (const char* name : {"fft.dat", "20150816.wav", "out.txt"}) {
    EXPECT_TRUE(ReadFileBytes(byRequest.File(name)) == ReadFileBytes(byCommand.File(name))) << name;
  }
}

}  // namespace

namespace {

RunOutcome OutcomeOf(int error, const char* file, size_t memoryWanted) {
  RunOutcome outcome;
  outcome.error = error;
  std::snprintf(outcome.file.text, sizeof outcome.file.text, "%s", file);
  outcome.memoryWanted = memoryWanted;
  return outcome;
}

// The failure line every front end shows: the file when there is one, the
// working memory's size when that failed, the run's own reason texts.
TEST(FormatFailure, ReadsAsTheCommandLinePrintsIt) {
  struct Case {
    RunOutcome outcome;
    std::string expected;
  };
  const Case cases[] = {
      {OutcomeOf(ENOENT, "20150816.txt", 0), "spectrum2iq: 20150816.txt: No such file or directory\n"},
      {OutcomeOf(ENOSPC, "out.txt", 0), "spectrum2iq: out.txt: No space left on device\n"},
      {OutcomeOf(EPIPE, "standard output", 0), "spectrum2iq: standard output: Broken pipe\n"},
      {OutcomeOf(kErrorInputChanged, "20150816.txt", 0), "spectrum2iq: 20150816.txt: file changed while being read\n"},
      {OutcomeOf(ENOMEM, "", size_t{6} << 20), "spectrum2iq: cannot allocate the working memory (6 MiB): Cannot allocate memory\n"},
      {OutcomeOf(EIO, "", 0), "spectrum2iq: Input/output error\n"},
  };
  for (const Case& c : cases) {
    char text[512];
    const size_t length = FormatFailure(c.outcome, text, sizeof text);
    EXPECT_EQ(std::string(text, length), c.expected);
    EXPECT_EQ(std::strlen(text), length);
  }
}

// The standard error text of a failed run, as both front ends show it: the
// hint and the usage line follow only a text file that was not found.
TEST(FormatFailureReport, HintsOnlyAfterAMissingObservation) {
  struct Case {
    RunOutcome outcome;
    bool inputUnopened;
    std::vector<const char*> words;
    std::string expected;
  };
  const std::string usage = UsageLine();
  const std::string hint =
      "spectrum2iq: the base name is the first 8 characters of the arguments (\"obs/2015\"); run spectrum2iq in "
      "the observation's folder\n";
  const Case cases[] = {
      {OutcomeOf(ENOENT, "obs/2015.txt", 0), true, {"obs/20150816"},
       "spectrum2iq: obs/2015.txt: No such file or directory\n" + hint + usage},
      {OutcomeOf(ENOENT, "20150816.txt", 0), true, {"20150816"},
       "spectrum2iq: 20150816.txt: No such file or directory\n" + usage},
      {OutcomeOf(EACCES, "obs/2015.txt", 0), true, {"obs/20150816"},
       "spectrum2iq: obs/2015.txt: Permission denied\n"},
      {OutcomeOf(ENOENT, "out.txt", 0), false, {"obs/20150816"}, "spectrum2iq: out.txt: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    RunOutcome outcome = c.outcome;
    outcome.inputUnopened = c.inputUnopened;
    const int count = static_cast<int>(c.words.size());
    const BaseName base = ResolveBaseName(count, c.words.data());
    char text[2048];
    const size_t length = FormatFailureReport(outcome, base, count, c.words.data(), text, sizeof text);
    EXPECT_EQ(std::string(text, length), c.expected);
    EXPECT_EQ(std::strlen(text), length);
    // A smaller buffer holds the same text as far as it goes.
    char cut[80];
    const size_t cutLength = FormatFailureReport(outcome, base, count, c.words.data(), cut, sizeof cut);
    EXPECT_EQ(std::string(cut, cutLength), c.expected.substr(0, sizeof cut - 1));
  }
}

// A buffer too small for the line gets as much as fits, terminated.
TEST(FormatFailure, CutsToTheBuffer) {
  char text[12];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(FormatFailure(OutcomeOf(ENOENT, "20150816.txt", 0), text, sizeof text), 11u);
  EXPECT_STREQ(text, "spectrum2iq");
}

}  // namespace
