// The command line's requests and messages: --help and --version, the
// warning about ignored arguments, the hint after a missing observation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "run/command_line_internal.h"
#include "run/failure_report.h"
#include "support/test_support.h"

namespace {

// A header of date, time and two more numbers. Followed by one line of values it is enough input
// for a run that succeeds.
const std::string kHeaderLine = "20150816 172600 0 0\r\n";

// The count has type int, like argc, but the program's name isn't among the words.
int Count(const std::vector<const char*>& args) { return static_cast<int>(args.size()); }

// The texts for args, with the base name resolved from them as main does.
std::string IgnoredArgumentsWarningFor(const std::vector<const char*>& args) {
  // The name and the list must come from the same words, since the warning works out from both
  // which argument held the name.
  return IgnoredArgumentsWarning(ResolveBaseName(Count(args), args.data()), Count(args), args.data());
}
std::string MissingInputHintFor(const std::vector<const char*>& args) {
  return MissingInputHint(ResolveBaseName(Count(args), args.data()), Count(args), args.data());
}

// The defaults describe a plain conversion with no options and no names, so a case lists only what
// differs from that.
struct CommandLineCase {
  const char* name;
  std::vector<const char*> args;
  CommandRequest request = CommandRequest::kConvert;
  RunOptions options = {};              // for kConvert
  std::vector<std::string> names = {};  // the name words, for kConvert
  // Stays nullptr, like usageReason, in cases that aren't usage errors; neither is looked at then.
  const char* usageWord = nullptr;      // for kUsageError
  const char* usageReason = nullptr;
};

// Compares only what has a meaning for the request. It returns void because the ASSERT macros need
// that; a failed ASSERT leaves this helper, not the calling test.
void ExpectCommandLine(const CommandLine& line, const CommandLineCase& c) {
  EXPECT_EQ(line.request, c.request);
  if (c.request == CommandRequest::kUsageError) {
    ASSERT_NE(line.usageWord, nullptr);
    ASSERT_NE(line.usageReason, nullptr);
    EXPECT_STREQ(line.usageWord, c.usageWord);
    EXPECT_STREQ(line.usageReason, c.usageReason);
  }
  // For help, version and usage errors, the options and names read so far are left unchecked:
  // "--sigmf --version" must give kVersion, whatever became of the flag.
  if (c.request != CommandRequest::kConvert) return;
  EXPECT_TRUE(line.options == c.options) << "console " << line.options.console << ", sigmf " << line.options.sigmf;
  // Asserted, because the loop below indexes c.names by the count that was read.
  ASSERT_EQ(line.nameCount, static_cast<int>(c.names.size()));
  // The expected side is a std::string, so this compares the characters and not the addresses.
  for (int i = 0; i < line.nameCount; ++i) EXPECT_EQ(line.names[i], c.names[i]) << i;
}

// GoogleTest needs unique names of letters, digits or underscores here, which the cases must keep
// to.
std::string CaseName(const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; }

class ReadCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ReadCommandLineTest, OptionsBeforeTheNameWords) {
  const CommandLineCase& c = GetParam();
  // The words belong to the test parameter and outlive the result, so pointers in the result that
  // refer to them stay valid.
  ExpectCommandLine(ReadCommandLine(Count(c.args), c.args.data()), c);
}

using R = CommandRequest;
// The whole RunOptions is compared, so a case that expects this value also fails when some other
// option was changed along the way.
const RunOptions kSigmf{.sigmf = true};
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ReadCommandLineTest,
    ::testing::Values(
        CommandLineCase{.name = "NoArguments", .args = {}},
        CommandLineCase{.name = "NameOnly", .args = {"20150816"}, .names = {"20150816"}},
        CommandLineCase{.name = "Sigmf", .args = {"--sigmf", "20150816"}, .options = kSigmf, .names = {"20150816"}},
        CommandLineCase{.name = "SigmfWithSeveralWords", .args = {"--sigmf", "2015", "0816a"}, .options = kSigmf,
                        .names = {"2015", "0816a"}},
        CommandLineCase{.name = "SigmfAlone", .args = {"--sigmf"}, .options = kSigmf},
        CommandLineCase{.name = "SigmfTwice", .args = {"--sigmf", "--sigmf", "x"}, .options = kSigmf, .names = {"x"}},
        // "--" ends the options and is no name word; after it, "--" words are names.
        CommandLineCase{.name = "EndOfOptions", .args = {"--sigmf", "--", "--odd-name"}, .options = kSigmf,
                        .names = {"--odd-name"}},
        CommandLineCase{.name = "OptionAfterEndOfOptions", .args = {"--", "--sigmf"}, .names = {"--sigmf"}},
        CommandLineCase{.name = "EndOfOptionsAlone", .args = {"--"}},
        CommandLineCase{.name = "SecondEndOfOptionsIsAName", .args = {"--", "--", "x"}, .names = {"--", "x"}},
        // After the first name word every word is a name word.
        CommandLineCase{.name = "OptionAfterTheName", .args = {"20150816", "--sigmf"},
                        .names = {"20150816", "--sigmf"}},
        CommandLineCase{.name = "VersionAfterTheName", .args = {"20150816", "--version"},
                        .names = {"20150816", "--version"}},
        CommandLineCase{.name = "EmptyWordIsAName", .args = {"", "--sigmf"}, .names = {"", "--sigmf"}},
        CommandLineCase{.name = "BlankBeforeDashes", .args = {" --help"}, .names = {" --help"}},
        // Single "-" words stay name words.
        CommandLineCase{.name = "SingleDash", .args = {"-", "--sigmf"}, .names = {"-", "--sigmf"}},
        CommandLineCase{.name = "ShortOptionLike", .args = {"-h"}, .names = {"-h"}},
        CommandLineCase{.name = "Help", .args = {"--help"}, .request = R::kHelp},
        CommandLineCase{.name = "Version", .args = {"--version"}, .request = R::kVersion},
        CommandLineCase{.name = "HelpBeforeAName", .args = {"--help", "20150816"}, .request = R::kHelp},
        CommandLineCase{.name = "VersionAfterSigmf", .args = {"--sigmf", "--version"}, .request = R::kVersion},
        CommandLineCase{.name = "HelpBeforeAnUnknownOption", .args = {"--help", "--bogus"}, .request = R::kHelp},
        // Unknown options, in the order read; an option without a value takes no "=".
        CommandLineCase{.name = "Misspelt", .args = {"--sigmaf", "20150816"}, .request = R::kUsageError,
                        .usageWord = "--sigmaf", .usageReason = "unknown option"},
        CommandLineCase{.name = "UnknownBeforeHelp", .args = {"--bogus", "--help"}, .request = R::kUsageError,
                        .usageWord = "--bogus", .usageReason = "unknown option"},
        CommandLineCase{.name = "UnknownAfterSigmf", .args = {"--sigmf", "--bogus", "x"}, .request = R::kUsageError,
                        .usageWord = "--bogus", .usageReason = "unknown option"},
        CommandLineCase{.name = "Prefix", .args = {"--sig"}, .request = R::kUsageError, .usageWord = "--sig",
                        .usageReason = "unknown option"},
        CommandLineCase{.name = "Longer", .args = {"--sigmfx"}, .request = R::kUsageError, .usageWord = "--sigmfx",
                        .usageReason = "unknown option"},
        CommandLineCase{.name = "WithAValue", .args = {"--sigmf=yes"}, .request = R::kUsageError,
                        .usageWord = "--sigmf=yes", .usageReason = "unknown option"},
        CommandLineCase{.name = "OtherCase", .args = {"--HELP"}, .request = R::kUsageError, .usageWord = "--HELP",
                        .usageReason = "unknown option"},
        CommandLineCase{.name = "ThreeDashes", .args = {"---"}, .request = R::kUsageError, .usageWord = "---",
                        .usageReason = "unknown option"},
        CommandLineCase{.name = "HelpWithEquals", .args = {"--help="}, .request = R::kUsageError,
                        .usageWord = "--help=", .usageReason = "unknown option"}),
    CaseName);

// Options with a value, read by a table of the tests' own: "--console FD"
// takes decimal digits alone into RunOptions::console.
const char* SetConsole(const char* value, RunOptions& options) {
  // Without this check the loop would run zero times and an empty value would be taken as 0.
  if (*value == '\0') return "is empty";
  int number = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return "not a descriptor";
    // Builds the number digit by digit: "12" gives 1, then 1 * 10 + 2 = 12. A sign, a blank or "="
    // was refused above.
    number = number * 10 + (*c - '0');
  }
  // Stored only after every character has passed, so a refused value leaves the options as they
  // were.
  options.console = number;
  return nullptr;
}

// The three kinds of row: a flag has a setter but no valueName, an option with a value has both,
// and a row with a request ends the reading with that request. The order of the rows is the order
// in the usage and the help, and a line break in a help text starts an indented line there.
const OptionRow kTestOptions[] = {
    {.word = "--sigmf", .set = SetFlag<&RunOptions::sigmf>, .help = "the flag"},
    {.word = "--console", .valueName = "FD", .set = SetConsole, .help = "the descriptor\nof the report"},
    {.word = "--help", .request = CommandRequest::kHelp, .help = "print this text"},
    {.word = "--version", .request = CommandRequest::kVersion, .help = "print the version"},
};

class OptionValueTest : public ::testing::TestWithParam<CommandLineCase> {};

// Uses the same comparison as the cases above, but the overload that takes a table, so options
// with values are tested apart from the converter's own set.
TEST_P(OptionValueTest, TakenAfterABlankOrAnEqualsSign) {
  const CommandLineCase& c = GetParam();
  ExpectCommandLine(ReadCommandLine(kTestOptions, Count(c.args), c.args.data()), c);
}

// In "--console=7 --console 5" the second value replaces the first and gives this result. A value
// after "=" starts at the first equals sign: "--console=5=6" hands "5=6" to the setter, which
// refuses the "=". A following word is taken before it is looked at, which is why "--console
// --help" is a refused value and not a request for help.
const RunOptions kConsole5{.console = 5};
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionValueTest,
    ::testing::Values(
        CommandLineCase{.name = "NextWord", .args = {"--console", "5", "x"}, .options = kConsole5, .names = {"x"}},
        CommandLineCase{.name = "AfterEquals", .args = {"--console=5", "x"}, .options = kConsole5, .names = {"x"}},
        CommandLineCase{.name = "LastOneCounts", .args = {"--console=7", "--console", "5"}, .options = kConsole5},
        CommandLineCase{.name = "WithAFlag", .args = {"--console", "12", "--sigmf", "--", "--x"},
                        .options = {.console = 12, .sigmf = true}, .names = {"--x"}},
        // The word after the option is its value whatever it looks like.
        CommandLineCase{.name = "ValueLikeAName", .args = {"--console", "20150816"},
                        .options = {.console = 20150816}},
        CommandLineCase{.name = "ValueLikeAnOption", .args = {"--console", "--help"}, .request = R::kUsageError,
                        .usageWord = "--console", .usageReason = "not a descriptor"},
        CommandLineCase{.name = "ValueIsEndOfOptions", .args = {"--console", "--", "x"}, .request = R::kUsageError,
                        .usageWord = "--console", .usageReason = "not a descriptor"},
        // Refused values name the option, not the word.
        CommandLineCase{.name = "Refused", .args = {"--console", "x5", "20150816"}, .request = R::kUsageError,
                        .usageWord = "--console", .usageReason = "not a descriptor"},
        CommandLineCase{.name = "RefusedAfterEquals", .args = {"--console=5=6"}, .request = R::kUsageError,
                        .usageWord = "--console", .usageReason = "not a descriptor"},
        CommandLineCase{.name = "EmptyAfterEquals", .args = {"--console="}, .request = R::kUsageError,
                        .usageWord = "--console", .usageReason = "is empty"},
        CommandLineCase{.name = "EmptyWord", .args = {"--console", ""}, .request = R::kUsageError,
                        .usageWord = "--console", .usageReason = "is empty"},
        CommandLineCase{.name = "Missing", .args = {"--sigmf", "--console"}, .request = R::kUsageError,
                        .usageWord = "--console", .usageReason = "needs a value"},
        CommandLineCase{.name = "RefusedBeforeHelp", .args = {"--console", "x", "--help"}, .request = R::kUsageError,
                        .usageWord = "--console", .usageReason = "not a descriptor"},
        CommandLineCase{.name = "HelpBeforeAMissingValue", .args = {"--help", "--console"}, .request = R::kHelp},
        CommandLineCase{.name = "LongerWord", .args = {"--consoles", "5"}, .request = R::kUsageError,
                        .usageWord = "--consoles", .usageReason = "unknown option"},
        CommandLineCase{.name = "FlagStillTakesNoValue", .args = {"--sigmf=1"}, .request = R::kUsageError,
                        .usageWord = "--sigmf=1", .usageReason = "unknown option"}),
    CaseName);

// An option with a value shows it in the usage; a label longer than the
// column widens it for every option.
TEST(OptionTable, ValueNamesInTheUsageAndHelp) {
  // Rows that carry a request, --help and --version, don't appear among the bracketed options.
  EXPECT_EQ(UsageLine(kTestOptions),
            "usage: spectrum2iq [--sigmf] [--console FD] [--] [NAME...]  (converts NAME.txt in the current folder; "
            "spectrum2iq --help tells more)\n");
  const std::string help = HelpText(kTestOptions);
  // rfind with position 0 tries the start of the text alone, so a result of 0 means "begins with";
  // the tests below use the same form.
  EXPECT_EQ(help.rfind("usage: spectrum2iq [--sigmf] [--console FD] [--] [NAME...]\n"
                       "       spectrum2iq --help | --version\n",
                       0),
            0u);
  // "--console FD" is the longest label with 12 characters. Every label is padded to that width
  // and followed by two blanks, so "--sigmf" gets 5 + 2 = 7. The continued line is indented by 2 +
  // 12 + 2 = 16.
  EXPECT_NE(help.find("begin with \"--\"):\n"
                      "  --sigmf       the flag\n"
                      "  --console FD  the descriptor\n"
                      "                of the report\n"
                      "  --help        print this text\n"
                      "  --version     print the version\n"
                      "\n"),
            std::string::npos);
  const char* const args[] = {"--console", "x"};
  // Reading doesn't print anything itself; the word and the reason kept in the result are enough
  // to build the message afterwards.
  const CommandLine refused = ReadCommandLine(kTestOptions, 2, args);
  EXPECT_EQ(UsageErrorMessage(refused), "spectrum2iq: --console: not a descriptor\n");
}

// The arguments of a run and the complete warning expected for them, line end included.
struct WarningCase {
  const char* name;
  std::vector<const char*> args;
  const char* warning;  // "" for none
};

class IgnoredArgumentsTest : public ::testing::TestWithParam<WarningCase> {};

TEST_P(IgnoredArgumentsTest, WarnsOnlyWhenOneArgumentHeldTheName) {
  const WarningCase& c = GetParam();
  // An exact comparison, so for the quiet cases even a lone line end would fail.
  EXPECT_EQ(IgnoredArgumentsWarningFor(c.args), c.warning);
}

// A warning needs one argument that holds all eight characters of the name, and a later one that
// isn't blank. "20150816.txt" fills the name alone, so "20150817.txt" went unused. "2015" and
// "0816a" together form "2015 081", so both were used and nothing is said. Blank arguments are
// neither taken as the holder of the name nor listed as ignored.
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
        WarningCase{"NoArguments", {}, ""},
        // An option after the name is a name word, ignored: the warning says where options go.
        WarningCase{"OptionAfterTheName", {"20150816", "--sigmf"},
                    "spectrum2iq: warning: one observation per run: converting 20150816.txt; "
                    "ignored: --sigmf (options go before the name)\n"}),
    [](const ::testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

TEST(MissingInputHint, OnlyForPathsAndLongArguments) {
  // A path can't work: its first eight characters are "data/201", and the hint quotes them to show
  // the user what was made of the argument.
  const std::vector<const char*> withPath{"data/20150816.txt"};
  EXPECT_EQ(MissingInputHintFor(withPath),
            "spectrum2iq: the base name is the first 8 characters of the arguments (\"data/201\"); "
            "run spectrum2iq in the observation's folder\n");
  const std::vector<const char*> longName{"20150816_b.txt"};  // 14 characters
  // Only the quoted name is looked for, as the rest of the wording is fixed by the case above.
  EXPECT_NE(MissingInputHintFor(longName).find("(\"20150816\")"), std::string::npos);
  // The first argument is a proper name here; the slash in a later one is enough for the hint.
  const std::vector<const char*> slashInSecond{"20150816", "a/b"};
  EXPECT_NE(MissingInputHintFor(slashInSecond), "");

  const std::vector<const char*> plain{"20150816.txt"};  // 12: the name and ".txt"
  EXPECT_EQ(MissingInputHintFor(plain), "");
  // Sixteen characters, but the blanks around the name don't count towards its length.
  const std::vector<const char*> padded{"  20150816.txt  "};
  EXPECT_EQ(MissingInputHintFor(padded), "");
  // Twelve characters, so it is no longer than a name with ".txt"; a count of bytes would wrongly
  // bring the hint.
  const std::vector<const char*> beyondAscii{"Gr\xC3\xB6\xC3\x9F" "e\xE2\x82\xAC" "12.txt"};  // 16 bytes
  EXPECT_EQ(MissingInputHintFor(beyondAscii), "");
  // No arguments mean the default name, where no argument can have been misread.
  EXPECT_EQ(MissingInputHintFor({}), "");
}

// The converter itself, run as a user would.

TEST(CommandLineRun, HelpAndVersionPrintAndTouchNothing) {
  for (const char* option : {"--help", "--version"}) {
    ScratchDir dir;
    // The default observation is there: --help must not convert it.
    WriteFileBytes(dir.File("08161726.txt"), kHeaderLine + "1 2\r\n");
    // A file left by an earlier run. If the option started a conversion by mistake, its changed
    // content or an added file would show it.
    WriteFileBytes(dir.File("fft.dat"), "earlier");
    ProcessResult run = RunConverter(dir.path, {option});
    EXPECT_EQ(run.exitStatus, 0) << option;
    EXPECT_EQ(run.err, "") << option;
    // Standard output of the real program must equal the text the function gives in this process,
    // so the checks of HelpText() below hold for what a user sees.
    EXPECT_EQ(run.out, std::string(option) == "--help" ? HelpText() : VersionText());
    // The whole listing is compared, which also catches temporary files left behind.
    EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"08161726.txt", "fft.dat"})) << option;
    EXPECT_EQ(ReadFileBytes(dir.File("fft.dat")), "earlier") << option;
  }
  EXPECT_EQ(VersionText().rfind("spectrum2iq ", 0), 0u);
  // The program must have been built with a real version; "unknown" alone isn't accepted.
  EXPECT_NE(VersionText(), "spectrum2iq unknown\n");
  // The help names what a user needs: the rule, the files, the status, the manual.
  for (const char* needed : {"usage: spectrum2iq [--sigmf]", "[--] [NAME...]\n", "first 8 characters", "<base>.txt",
                             "<base>.wav", "fft.dat", "out.txt", "<base>.sigmf-data", "<base>.sigmf-meta",
                             "_<f>Hz_IQ.wav", "<base>-ci16.sigmf-meta", "UTC",
                             "Exit status", "2 for a usage error", "man spectrum2iq"}) {
    // Looks for key phrases only, so the help can be reworded around them.
    EXPECT_NE(HelpText().find(needed), std::string::npos) << needed;
  }
}

TEST(CommandLineRun, UnknownOptionIsAUsageErrorThatTouchesNothing) {
  ScratchDir dir;
  // The default observation is there and the misspelt option would have
  // been its base name's start: neither may be read or written.
  WriteFileBytes(dir.File("08161726.txt"), kHeaderLine + "1 2\r\n");
  // "--sigmaf" has exactly eight characters, so it would be a complete base name if the word
  // weren't refused as an option.
  WriteFileBytes(dir.File("--sigmaf.txt"), kHeaderLine + "1 2\r\n");
  WriteFileBytes(dir.File("fft.dat"), "earlier");
  // The wrong option is tried alone and again between a valid option and a name: neither the flag
  // read before it nor the name after it may let the run go on.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--sigmaf"}, std::vector<std::string>{"--sigmf", "--sigmaf", "20150816"}}) {
    ProcessResult run = RunConverter(dir.path, args);
    // Status 2 marks a usage error, apart from status 1 for a run that failed.
    EXPECT_EQ(run.exitStatus, 2) << args.size();
    EXPECT_EQ(run.out, "");
    // The reason comes first, then the usage line; standard output stays empty so that a pipe
    // receives nothing.
    EXPECT_EQ(run.err, "spectrum2iq: --sigmaf: unknown option\n" + UsageLine());
  }
  // Checked after both runs and before the next one, which does write files into this folder.
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"--sigmaf.txt", "08161726.txt", "fft.dat"}));
  EXPECT_EQ(ReadFileBytes(dir.File("fft.dat")), "earlier");

  // After "--" the same word is a name: "--sigmaf.txt" is converted.
  ProcessResult run = RunConverter(dir.path, {"--", "--sigmaf"});
  // Proves that the earlier refusals were due to the word's place on the command line, not to the
  // file.
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(FileExists(dir.File("--sigmaf.wav")));
}

TEST(CommandLineRun, HelpToAFullStandardOutputFails) {
  ScratchDir dir;
  // The third argument is where standard output goes. On Linux every write to /dev/full fails with
  // ENOSPC, so the program must notice the failed write instead of ending with status 0.
  ProcessResult run = RunConverter(dir.path, {"--help"}, "/dev/full");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "spectrum2iq: standard output: No space left on device\n");
}

TEST(CommandLineRun, FurtherObservationsAreIgnoredWithAWarning) {
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), kHeaderLine + "1 2\r\n");
  // The header's date and time differ from those of the first file, so the report line tells which
  // observation was read.
  WriteFileBytes(dir.File("20150817.txt"), "20150817 101010 0 0\r\n3 4\r\n");
  ProcessResult run = RunConverter(dir.path, {"20150816.txt", "20150817.txt"});
  // Ignored arguments are worth a warning but don't make the run fail.
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err,
            "spectrum2iq: warning: one observation per run: converting 20150816.txt; ignored: 20150817.txt\n");
  // The date from the first file's header, which shows that the converted input was the one the
  // warning names.
  EXPECT_EQ(run.out.substr(0, 12), "2015-08-16  ");
  EXPECT_TRUE(FileExists(dir.File("20150816.wav")));
  EXPECT_FALSE(FileExists(dir.File("20150817.wav")));
}

TEST(CommandLineRun, MissingObservationMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the whole of standard error but the usage line
  };
  // Written out in full instead of being taken from MissingInputHint(), so the test checks the
  // wording as well as the order of the messages.
  const std::string hint =
      "spectrum2iq: the base name is the first 8 characters of the arguments (\"data/201\"); run spectrum2iq "
      "in the observation's folder\n";
  // A plain name brings the error alone. For the path, the file looked for is the first eight
  // characters plus ".txt", "data/201.txt", which only the added hint makes understandable.
  const Case cases[] = {
      {{"20150816"}, "spectrum2iq: 20150816.txt: No such file or directory\n"},
      {{"data/20150816.txt"}, "spectrum2iq: data/201.txt: No such file or directory\n" + hint},
  };
  for (const Case& c : cases) {
    // A new, empty folder for each case, so the listing at the end can be expected to be empty.
    ScratchDir dir;
    ProcessResult run = RunConverter(dir.path, c.args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message + UsageLine());
    // A missing input must be noticed before any output is created in the folder.
    EXPECT_TRUE(ListDir(dir.path).empty());
  }
}

}  // namespace

namespace {

// The manual's text with roff's escaped hyphens as plain ones.
std::string ManualText() {
  // SPECTRUM2IQ_SOURCE_DIR comes from the build; the document is read from the source tree, so the
  // test needs that tree when it runs.
  std::string text = ReadFileBytes(std::string(SPECTRUM2IQ_SOURCE_DIR) + "/man/spectrum2iq.1");
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops the backslash alone: the hyphen after it is copied in the next round, so "\-\-sigmf"
    // becomes "--sigmf". Other escapes and the macros stay, and RoffText deals with them where
    // needed.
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
  // The documents are searched for the message itself, whatever follows it there, so the line end
  // has to go.
  warning.pop_back();  // the line end
  std::string usage = UsageLine();
  usage.pop_back();
  // The first line of the help, still with "usage: " in front.
  const std::string synopsis = HelpText().substr(0, HelpText().find('\n'));
  const std::vector<const char*> misspeltWords{"--sigmaf"};
  // The message is built by the converter's own functions, so a change of wording in the code
  // fails here until the documents follow.
  std::string usageError = UsageErrorMessage(ReadCommandLine(1, misspeltWords.data()));
  usageError.pop_back();
  for (const std::string& shown : {usage, warning, usageError}) {
    EXPECT_NE(readme.find(shown), std::string::npos) << "README.md lacks: " << shown;
    EXPECT_NE(manual.find(shown), std::string::npos) << "the manual lacks: " << shown;
  }
  const std::string command = "usage: ";
  // Asserted because the next line cuts off this many characters without looking at them.
  ASSERT_EQ(synopsis.rfind(command, 0), 0u);
  // The four blanks are Markdown's indent for a code block, and the line end makes sure that the
  // README shows the synopsis to its end.
  EXPECT_NE(readme.find("    " + synopsis.substr(command.size()) + "\n"), std::string::npos) << synopsis;
  // Searched in roff's own notation, since ManualText keeps macros and quotes.
  EXPECT_NE(manual.find(".RI [ NAME ...]"), std::string::npos);
  EXPECT_NE(readme.find("`spectrum2iq: <file>: <reason>`"), std::string::npos);
  EXPECT_NE(manual.find(".RI \"spectrum2iq: \" file \": \" reason"), std::string::npos);
}

// The lines of text from the first that begins with start up to the next
// that begins with stop (or the end).
std::vector<std::string> LinesBetween(const std::string& text, const std::string& start, const std::string& stop) {
  std::vector<std::string> lines;
  bool inside = false;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // A last line without a line end still counts as a line.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // Moves on before the line is examined, so every branch makes progress and the loop ends.
    at = end + 1;
    if (!inside) {
      // While outside, the line is tested against start only. That lets ".SH OPTIONS" be followed
      // by the stop ".SH ", which the heading itself would match.
      inside = line.rfind(start, 0) == 0;
    } else if (line.rfind(stop, 0) == 0) {
      break;
    } else {
      lines.push_back(line);
    }
  }
  return lines;
}

// A roff line's text: its macro, quotes and font escapes dropped, blanks
// single.
std::string RoffText(const std::string& line) {
  // A macro is cut off up to its first blank. For a macro line without a blank, find gives npos,
  // adding 1 wraps to 0, and the line stays whole. An empty line is allowed as well: line[0] is
  // then the terminating zero.
  std::string text = line[0] == '.' ? line.substr(line.find(' ') + 1) : line;
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'f') {
      // Two here and one from the loop step over the three characters of the escape.
      i += 2;  // \fB, \fI, \fR
    } else if (text[i] == '"') {
    } else if (text[i] != ' ' || (!plain.empty() && plain.back() != ' ')) {
      // Blanks are kept only after a character that isn't one, which closes the gap that dropped
      // quotes leave: ".BI \"--word \" VALUE" loses its macro and quotes, and the two blanks in
      // the middle become one, giving "--word VALUE".
      plain += text[i];
    }
  }
  while (!plain.empty() && plain.back() == ' ') plain.pop_back();
  return plain;
}

// The options --help lists, each as "--word" or "--word VALUE".
std::vector<std::string> HelpOptions() {
  std::vector<std::string> options;
  for (const std::string& line : LinesBetween(HelpText(), "Options,", "Reads ")) {
    // The label runs from column 2 to the first pair of blanks after it. In "  --console FD  the
    // descriptor" that pair is at 14, so 12 characters are taken, and the single blank before FD
    // does no harm. Continued help lines are indented further and don't match.
    if (line.rfind("  --", 0) == 0) options.push_back(line.substr(2, line.find("  ", 2) - 2));
  }
  return options;
}

// The manual's OPTIONS: the tag line after each .TP.
std::vector<std::string> ManualOptions() {
  std::vector<std::string> options;
  const std::vector<std::string> lines = LinesBetween(ManualText(), ".SH OPTIONS", ".SH ");
  // Stops one line early, since each .TP is read together with the line after it.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    // The tag goes through RoffText to lose its font marks; otherwise it could not equal the plain
    // label from the help.
    if (lines[i] == ".TP") options.push_back(RoffText(lines[i + 1]));
  }
  return options;
}

// The README's table of options in its Usage: the first cell of each row.
std::vector<std::string> ReadmeOptions() {
  const std::string readme = ReadFileBytes(std::string(SPECTRUM2IQ_SOURCE_DIR) + "/README.md");
  std::vector<std::string> options;
  for (const std::string& line : LinesBetween(readme, "## Usage", "### ")) {
    // The first three characters are the bar, a blank and the opening backtick, so the option
    // starts at 3 and ends before the next backtick: for "| `--sigmf` |" that is at 10, giving 7
    // characters.
    if (line.rfind("| `--", 0) == 0) options.push_back(line.substr(3, line.find('`', 3) - 3));
  }
  return options;
}

// --help, the manual and the README list the same options in the same
// order, and the manual's synopsis names each.
TEST(CommandLineDocuments, ListTheOptionsOfTheHelp) {
  const std::vector<std::string> options = HelpOptions();
  // Guards the comparisons below: if a changed heading made all three readers return nothing,
  // empty lists would compare equal and the test would pass without checking anything.
  for (const char* known : {"--sigmf", "--help", "--version"}) {
    EXPECT_NE(std::find(options.begin(), options.end(), known), options.end()) << known;
  }
  // Comparing the vectors covers the order, the value names and the number of options at once.
  EXPECT_EQ(ManualOptions(), options);
  EXPECT_EQ(ReadmeOptions(), options);
  std::string synopsis;
  // The lines are joined with a blank so that the words of neighbouring roff lines don't run
  // together.
  for (const std::string& line : LinesBetween(ManualText(), ".SH SYNOPSIS", ".SH ")) synopsis += RoffText(line) + " ";
  for (const std::string& option : options) EXPECT_NE(synopsis.find(option), std::string::npos) << option;
}

}  // namespace
