// The command line's requests and messages: --help and --version, the
// warning about ignored arguments, the hint after a missing observation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/command_line.h"
#include "support/test_support.h"

namespace {

// A complete first line of an observation's text file, with its line end, so that spectrum lines
// can be appended directly.
const std::string kHeaderLine = "20150816 172600 0 0\r\n";

// The count as an int, the form in which the functions under test take it, like main's argc.
int Count(const std::vector<const char*>& args) { return static_cast<int>(args.size()); }

// The texts for args, with the base name resolved from them as main does.
std::string IgnoredArgumentsWarningFor(const std::vector<const char*>& args) {
  // The name must be resolved from the same arguments that are passed on, since the warning
  // depends on how the name and the arguments relate.
  return IgnoredArgumentsWarning(ResolveBaseName(Count(args), args.data()), Count(args), args.data());
}
std::string MissingInputHintFor(const std::vector<const char*>& args) {
  return MissingInputHint(ResolveBaseName(Count(args), args.data()), Count(args), args.data());
}

// An option counts as a request when it stands alone and matches exactly. With a second argument,
// another case, a leading blank or a trailing "=" it is taken as part of a name, so the request is
// to convert.
TEST(CommandRequest, HelpAndVersionOnlyAsTheOnlyArgument) {
  struct Case {
    std::vector<const char*> args;
    CommandRequest request;
  };
  const Case cases[] = {
      {{"--help"}, CommandRequest::kHelp},
      {{"--version"}, CommandRequest::kVersion},
      {{}, CommandRequest::kConvert},
      {{"20150816"}, CommandRequest::kConvert},
      {{"--help", "20150816"}, CommandRequest::kConvert},
      {{"20150816", "--version"}, CommandRequest::kConvert},
      {{"-h"}, CommandRequest::kConvert},
      {{"--HELP"}, CommandRequest::kConvert},
      {{" --help"}, CommandRequest::kConvert},
      {{"--help="}, CommandRequest::kConvert},
  };
  for (const Case& c : cases) {
    // The message shows the first argument and how many follow it. The check for an empty list
    // keeps args[0] from being read when there is none and the count from wrapping below zero.
    EXPECT_EQ(ReadCommandRequest(Count(c.args), c.args.data()), c.request)
        << (c.args.empty() ? "(none)" : c.args[0]) << " and " << c.args.size() - (c.args.empty() ? 0 : 1)
        << " more";
  }
}

// A command line and the full warning expected for it, line end included.
struct WarningCase {
  const char* name;
  std::vector<const char*> args;
  const char* warning;  // "" for none
};

class IgnoredArgumentsTest : public ::testing::TestWithParam<WarningCase> {};

// A warning is due when one argument supplied the whole name and a non-blank one comes after it.
// If the name runs across arguments, the later ones were used and not ignored.
TEST_P(IgnoredArgumentsTest, WarnsOnlyWhenOneArgumentHeldTheName) {
  const WarningCase& c = GetParam();
  EXPECT_EQ(IgnoredArgumentsWarningFor(c.args), c.warning);
}

// The file to be converted is shown as the base name with ".txt", even when the argument had no
// extension, while ignored arguments appear as typed. In SevenCharactersBeyondAsciiSpanArguments
// the first argument has 7 characters in 11 bytes: counting bytes would find a full name there and
// warn wrongly.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, IgnoredArgumentsTest,
    ::testing::Values(
        WarningCase{"TwoObservations", {"20150816.txt", "20150817.txt"},
                    "spectrum2iq: warning: one observation per run: converting 20150816.txt; "
                    "ignored: 20150817.txt\n"},
        WarningCase{"Wildcard", {"20150816.txt", "20150817.txt", "20150818.txt"},
                    "spectrum2iq: warning: one observation per run: converting 20150816.txt; "
                    "ignored: 20150817.txt 20150818.txt\n"},
        WarningCase{"AfterLeadingBlanks", {"  20150816", "x"},
                    "spectrum2iq: warning: one observation per run: converting 20150816.txt; ignored: x\n"},
        WarningCase{"AfterEmptyArgument", {"", "20150816", "20150817"},
                    "spectrum2iq: warning: one observation per run: converting 20150816.txt; "
                    "ignored: 20150817\n"},
        WarningCase{"BlankArgumentsSkipped", {"20150816", " ", "b"},
                    "spectrum2iq: warning: one observation per run: converting 20150816.txt; ignored: b\n"},
        WarningCase{"OneArgument", {"20150816.txt"}, ""},
        WarningCase{"OnlyBlanksFollow", {"20150816", "", "  "}, ""},
        WarningCase{"NameSpansArguments", {"2015", "0816a"}, ""},
        WarningCase{"ExactlyEightOverThree", {"12", "34", "56"}, ""},
        WarningCase{"DefaultName", {"2015081", "x"}, ""},
        // Characters beyond ASCII take several bytes each; the name counts characters.
        WarningCase{"NameBeyondAscii", {"Gr\xC3\xB6\xC3\x9F" "e\xE2\x82\xAC" "12.txt", "b"},
                    "spectrum2iq: warning: one observation per run: converting "
                    "Gr\xC3\xB6\xC3\x9F" "e\xE2\x82\xAC" "12.txt; ignored: b\n"},
        WarningCase{"SevenCharactersBeyondAsciiSpanArguments", {"Gr\xC3\xB6\xC3\x9F" "e\xE2\x82\xAC" "1", "x"}, ""},
        WarningCase{"NoArguments", {}, ""}),
    [](const ::testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

// The hint is due when an argument holds a slash or is longer than a name and ".txt" together, 8 +
// 4 = 12 characters. Outer blanks don't count, so the padded name stays at 12, and neither do the
// extra bytes of characters beyond ASCII.
TEST(MissingInputHint, OnlyForPathsAndLongArguments) {
  const std::vector<const char*> withPath{"data/20150816.txt"};
  EXPECT_EQ(MissingInputHintFor(withPath),
            "spectrum2iq: the base name is the first 8 characters of the arguments (\"data/201\"); "
            "run spectrum2iq in the observation's folder\n");
  const std::vector<const char*> longName{"20150816_b.txt"};  // 14 characters
  // Looks for the quoted name alone, as the full wording is already compared above.
  EXPECT_NE(MissingInputHintFor(longName).find("(\"20150816\")"), std::string::npos);
  const std::vector<const char*> slashInSecond{"20150816", "a/b"};
  EXPECT_NE(MissingInputHintFor(slashInSecond), "");

  const std::vector<const char*> plain{"20150816.txt"};  // 12: the name and ".txt"
  EXPECT_EQ(MissingInputHintFor(plain), "");
  const std::vector<const char*> padded{"  20150816.txt  "};
  EXPECT_EQ(MissingInputHintFor(padded), "");
  const std::vector<const char*> beyondAscii{"Gr\xC3\xB6\xC3\x9F" "e\xE2\x82\xAC" "12.txt"};  // 16 bytes
  EXPECT_EQ(MissingInputHintFor(beyondAscii), "");
  EXPECT_EQ(MissingInputHintFor({}), "");
}

// The converter itself, run as a user would.

TEST(CommandLineRun, HelpAndVersionPrintAndTouchNothing) {
  for (const char* option : {"--help", "--version"}) {
    ScratchDir dir;
    // The default observation is there: --help must not convert it.
    WriteFileBytes(dir.File("08161726.txt"), kHeaderLine + "1 2\r\n");
    // An earlier output under a name the converter writes to, so that a run that converts after
    // all would change it.
    WriteFileBytes(dir.File("fft.dat"), "earlier");
    ProcessResult run = RunConverter(dir.path, {option});
    EXPECT_EQ(run.exitStatus, 0) << option;
    EXPECT_EQ(run.err, "") << option;
    // Standard output must be exactly the text that the function returns, with nothing before or
    // after it.
    EXPECT_EQ(run.out, std::string(option) == "--help" ? HelpText() : VersionText());
    EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"08161726.txt", "fft.dat"})) << option;
    EXPECT_EQ(ReadFileBytes(dir.File("fft.dat")), "earlier") << option;
  }
  // Searching backwards from position 0 can match at the start alone, so this tests for a prefix.
  // The next check fails a build whose version text reads "unknown".
  EXPECT_EQ(VersionText().rfind("spectrum2iq ", 0), 0u);
  EXPECT_NE(VersionText(), "spectrum2iq unknown\n");
  // The help names what a user needs: the rule, the files, the status, the manual.
  for (const char* needed : {"usage: spectrum2iq [NAME...]", "first 8 characters", "<base>.txt", "<base>.wav",
                             "fft.dat", "out.txt", "Exit status", "man spectrum2iq"}) {
    EXPECT_NE(HelpText().find(needed), std::string::npos) << needed;
  }
}

// Writes to /dev/full fail with ENOSPC. Output may be buffered, so the converter has to notice an
// error that appears as late as the flush, and must report it in its exit status.
TEST(CommandLineRun, HelpToAFullStandardOutputFails) {
  ScratchDir dir;
  ProcessResult run = RunConverter(dir.path, {"--help"}, "/dev/full");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "spectrum2iq: standard output: No space left on device\n");
}

TEST(CommandLineRun, FurtherObservationsAreIgnoredWithAWarning) {
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), kHeaderLine + "1 2\r\n");
  // The second observation exists and is readable, so its missing recording shows that it was
  // ignored and not that it couldn't be opened. Its own date tells the two apart in the report
  // line.
  WriteFileBytes(dir.File("20150817.txt"), "20150817 101010 0 0\r\n3 4\r\n");
  ProcessResult run = RunConverter(dir.path, {"20150816.txt", "20150817.txt"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err,
            "spectrum2iq: warning: one observation per run: converting 20150816.txt; ignored: 20150817.txt\n");
  // Ten characters of date and two blanks, enough to tell which observation was converted.
  EXPECT_EQ(run.out.substr(0, 12), "2015-08-16  ");
  EXPECT_TRUE(FileExists(dir.File("20150816.wav")));
  EXPECT_FALSE(FileExists(dir.File("20150817.wav")));
}

// A plain missing name gets the error and the usage line. For a path the hint comes between them:
// "data/20150816.txt" is cut to "data/201", so the file reported missing is data/201.txt, which
// the user never typed.
TEST(CommandLineRun, MissingObservationMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the whole of standard error but the usage line
  };
  const std::string hint =
      "spectrum2iq: the base name is the first 8 characters of the arguments (\"data/201\"); run spectrum2iq "
      "in the observation's folder\n";
  const Case cases[] = {
      {{"20150816"}, "spectrum2iq: 20150816.txt: No such file or directory\n"},
      {{"data/20150816.txt"}, "spectrum2iq: data/201.txt: No such file or directory\n" + hint},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ProcessResult run = RunConverter(dir.path, c.args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    // Compares the whole of standard error, so the order of error, hint and usage line is fixed
    // too.
    EXPECT_EQ(run.err, c.message + UsageLine());
    EXPECT_TRUE(ListDir(dir.path).empty());
  }
}

}  // namespace

namespace {

// The manual's text with roff's escaped hyphens as plain ones.
std::string ManualText() {
  // The source folder comes from a macro set by the build, so the test can be run from any working
  // directory.
  std::string text = ReadFileBytes(std::string(SPECTRUM2IQ_SOURCE_DIR) + "/man/spectrum2iq.1");
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops the backslash and lets the next round add the hyphen, so "\-" becomes "-". Other roff
    // escapes stay as they are, and a backslash at the very end is kept because nothing follows
    // it.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') continue;
    plain += text[i];
  }
  return plain;
}

// The README and the manual show the usage and the message forms as the
// converter prints them.
TEST(CommandLineDocuments, ShowTheUsageAndMessagesAsPrinted) {
  const std::string readme = ReadFileBytes(std::string(SPECTRUM2IQ_SOURCE_DIR) + "/README.md");
  const std::string manual = ManualText();
  const std::vector<const char*> twoObservations{"20150816.txt", "20150817.txt"};
  std::string warning = IgnoredArgumentsWarningFor(twoObservations);
  // Needs a non-empty text, which two observations give. The line end is removed because the
  // documents may go on after the message on the same line.
  warning.pop_back();  // the line end
  std::string usage = UsageLine();
  usage.pop_back();
  // The first line of the help, without its line end.
  const std::string synopsis = HelpText().substr(0, HelpText().find('\n'));
  for (const std::string& shown : {usage, warning}) {
    EXPECT_NE(readme.find(shown), std::string::npos) << "README.md lacks: " << shown;
    EXPECT_NE(manual.find(shown), std::string::npos) << "the manual lacks: " << shown;
  }
  EXPECT_EQ(synopsis, "usage: spectrum2iq [NAME...]");
  EXPECT_NE(readme.find("    spectrum2iq [NAME...]\n"), std::string::npos);
  // Searched for in roff source form, since the macro alternates fonts between its words and the
  // plain synopsis doesn't occur in the file at this place. A change of the markup alone therefore
  // fails this check as well.
  EXPECT_NE(manual.find(".RI [ NAME ...]"), std::string::npos);
  EXPECT_NE(readme.find("`spectrum2iq: <file>: <reason>`"), std::string::npos);
  EXPECT_NE(manual.find(".RI \"spectrum2iq: \" file \": \" reason"), std::string::npos);
}

}  // namespace
