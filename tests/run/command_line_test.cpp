// The command line's requests and messages: --help and --version, the
// warning about ignored arguments, the hint after a missing observation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/command_line.h"
#include "support/test_support.h"

namespace {

const std::string kHeaderLine = "20150816 172600 0 0\r\n";

int Count(const std::vector<const char*>& args) { return static_cast<int>(args.size()); }

// The texts for args, with the base name resolved from them as main does.
std::string IgnoredArgumentsWarningFor(const std::vector<const char*>& args) {
  return IgnoredArgumentsWarning(ResolveBaseName(Count(args), args.data()), Count(args), args.data());
}
std::string MissingInputHintFor(const std::vector<const char*>& args) {
  return MissingInputHint(ResolveBaseName(Count(args), args.data()), Count(args), args.data());
}

struct CommandLineCase {
  const char* name;
  std::vector<const char*> args;
  CommandRequest request;
  bool sigmf;
  std::vector<std::string> names;  // the name words, for kConvert
  const char* unknownOption;       // for kUsageError
};

class ReadCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ReadCommandLineTest, OptionsBeforeTheNameWords) {
  const CommandLineCase& c = GetParam();
  const CommandLine line = ReadCommandLine(Count(c.args), c.args.data());
  EXPECT_EQ(line.request, c.request);
  if (c.request == CommandRequest::kUsageError) {
    ASSERT_NE(line.unknownOption, nullptr);
    EXPECT_STREQ(line.unknownOption, c.unknownOption);
  }
  if (c.request != CommandRequest::kConvert) return;
  EXPECT_EQ(line.sigmf, c.sigmf);
  ASSERT_EQ(line.nameCount, static_cast<int>(c.names.size()));
  for (int i = 0; i < line.nameCount; ++i) EXPECT_EQ(line.names[i], c.names[i]) << i;
}

using R = CommandRequest;
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ReadCommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoArguments", {}, R::kConvert, false, {}, nullptr},
        CommandLineCase{"NameOnly", {"20150816"}, R::kConvert, false, {"20150816"}, nullptr},
        CommandLineCase{"Sigmf", {"--sigmf", "20150816"}, R::kConvert, true, {"20150816"}, nullptr},
        CommandLineCase{"SigmfWithSeveralWords", {"--sigmf", "2015", "0816a"}, R::kConvert, true,
                        {"2015", "0816a"}, nullptr},
        CommandLineCase{"SigmfAlone", {"--sigmf"}, R::kConvert, true, {}, nullptr},
        CommandLineCase{"SigmfTwice", {"--sigmf", "--sigmf", "x"}, R::kConvert, true, {"x"}, nullptr},
        // "--" ends the options and is no name word; after it, "--" words are names.
        CommandLineCase{"EndOfOptions", {"--sigmf", "--", "--odd-name"}, R::kConvert, true, {"--odd-name"},
                        nullptr},
        CommandLineCase{"OptionAfterEndOfOptions", {"--", "--sigmf"}, R::kConvert, false, {"--sigmf"}, nullptr},
        CommandLineCase{"EndOfOptionsAlone", {"--"}, R::kConvert, false, {}, nullptr},
        CommandLineCase{"SecondEndOfOptionsIsAName", {"--", "--", "x"}, R::kConvert, false, {"--", "x"}, nullptr},
        // After the first name word every word is a name word.
        CommandLineCase{"OptionAfterTheName", {"20150816", "--sigmf"}, R::kConvert, false,
                        {"20150816", "--sigmf"}, nullptr},
        CommandLineCase{"VersionAfterTheName", {"20150816", "--version"}, R::kConvert, false,
                        {"20150816", "--version"}, nullptr},
        CommandLineCase{"EmptyWordIsAName", {"", "--sigmf"}, R::kConvert, false, {"", "--sigmf"}, nullptr},
        CommandLineCase{"BlankBeforeDashes", {" --help"}, R::kConvert, false, {" --help"}, nullptr},
        // Single "-" words stay name words.
        CommandLineCase{"SingleDash", {"-", "--sigmf"}, R::kConvert, false, {"-", "--sigmf"}, nullptr},
        CommandLineCase{"ShortOptionLike", {"-h"}, R::kConvert, false, {"-h"}, nullptr},
        CommandLineCase{"Help", {"--help"}, R::kHelp, false, {}, nullptr},
        CommandLineCase{"Version", {"--version"}, R::kVersion, false, {}, nullptr},
        CommandLineCase{"HelpBeforeAName", {"--help", "20150816"}, R::kHelp, false, {}, nullptr},
        CommandLineCase{"VersionAfterSigmf", {"--sigmf", "--version"}, R::kVersion, false, {}, nullptr},
        CommandLineCase{"HelpBeforeAnUnknownOption", {"--help", "--bogus"}, R::kHelp, false, {}, nullptr},
        // Unknown options, in the order read.
        CommandLineCase{"Misspelt", {"--sigmaf", "20150816"}, R::kUsageError, false, {}, "--sigmaf"},
        CommandLineCase{"UnknownBeforeHelp", {"--bogus", "--help"}, R::kUsageError, false, {}, "--bogus"},
        CommandLineCase{"UnknownAfterSigmf", {"--sigmf", "--bogus", "x"}, R::kUsageError, false, {}, "--bogus"},
        CommandLineCase{"WithAValue", {"--sigmf=yes"}, R::kUsageError, false, {}, "--sigmf=yes"},
        CommandLineCase{"OtherCase", {"--HELP"}, R::kUsageError, false, {}, "--HELP"},
        CommandLineCase{"ThreeDashes", {"---"}, R::kUsageError, false, {}, "---"},
        CommandLineCase{"HelpWithEquals", {"--help="}, R::kUsageError, false, {}, "--help="}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

struct WarningCase {
  const char* name;
  std::vector<const char*> args;
  const char* warning;  // "" for none
};

class IgnoredArgumentsTest : public ::testing::TestWithParam<WarningCase> {};

TEST_P(IgnoredArgumentsTest, WarnsOnlyWhenOneArgumentHeldTheName) {
  const WarningCase& c = GetParam();
  EXPECT_EQ(IgnoredArgumentsWarningFor(c.args), c.warning);
}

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
  const std::vector<const char*> withPath{"data/20150816.txt"};
  EXPECT_EQ(MissingInputHintFor(withPath),
            "spectrum2iq: the base name is the first 8 characters of the arguments (\"data/201\"); "
            "run spectrum2iq in the observation's folder\n");
  const std::vector<const char*> longName{"20150816_b.txt"};  // 14 characters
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
    WriteFileBytes(dir.File("fft.dat"), "earlier");
    ProcessResult run = RunConverter(dir.path, {option});
    EXPECT_EQ(run.exitStatus, 0) << option;
    EXPECT_EQ(run.err, "") << option;
    EXPECT_EQ(run.out, std::string(option) == "--help" ? HelpText() : VersionText());
    EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"08161726.txt", "fft.dat"})) << option;
    EXPECT_EQ(ReadFileBytes(dir.File("fft.dat")), "earlier") << option;
  }
  EXPECT_EQ(VersionText().rfind("spectrum2iq ", 0), 0u);
  EXPECT_NE(VersionText(), "spectrum2iq unknown\n");
  // The help names what a user needs: the rule, the files, the status, the manual.
  for (const char* needed : {"usage: spectrum2iq [--sigmf] [--] [NAME...]", "first 8 characters", "<base>.txt",
                             "<base>.wav", "fft.dat", "out.txt", "<base>.sigmf-data", "<base>.sigmf-meta", "UTC",
                             "Exit status", "2 for an unknown option", "man spectrum2iq"}) {
    EXPECT_NE(HelpText().find(needed), std::string::npos) << needed;
  }
}

TEST(CommandLineRun, UnknownOptionIsAUsageErrorThatTouchesNothing) {
  ScratchDir dir;
  // The default observation is there and the misspelt option would have
  // been its base name's start: neither may be read or written.
  WriteFileBytes(dir.File("08161726.txt"), kHeaderLine + "1 2\r\n");
  WriteFileBytes(dir.File("--sigmaf.txt"), kHeaderLine + "1 2\r\n");
  WriteFileBytes(dir.File("fft.dat"), "earlier");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--sigmaf"}, std::vector<std::string>{"--sigmf", "--sigmaf", "20150816"}}) {
    ProcessResult run = RunConverter(dir.path, args);
    EXPECT_EQ(run.exitStatus, 2) << args.size();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "spectrum2iq: --sigmaf: unknown option\n" + UsageLine());
  }
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"--sigmaf.txt", "08161726.txt", "fft.dat"}));
  EXPECT_EQ(ReadFileBytes(dir.File("fft.dat")), "earlier");

  // After "--" the same word is a name: "--sigmaf.txt" is converted.
  ProcessResult run = RunConverter(dir.path, {"--", "--sigmaf"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(FileExists(dir.File("--sigmaf.wav")));
}

TEST(CommandLineRun, HelpToAFullStandardOutputFails) {
  ScratchDir dir;
  ProcessResult run = RunConverter(dir.path, {"--help"}, "/dev/full");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "spectrum2iq: standard output: No space left on device\n");
}

TEST(CommandLineRun, FurtherObservationsAreIgnoredWithAWarning) {
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), kHeaderLine + "1 2\r\n");
  WriteFileBytes(dir.File("20150817.txt"), "20150817 101010 0 0\r\n3 4\r\n");
  ProcessResult run = RunConverter(dir.path, {"20150816.txt", "20150817.txt"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err,
            "spectrum2iq: warning: one observation per run: converting 20150816.txt; ignored: 20150817.txt\n");
  EXPECT_EQ(run.out.substr(0, 12), "2015-08-16  ");
  EXPECT_TRUE(FileExists(dir.File("20150816.wav")));
  EXPECT_FALSE(FileExists(dir.File("20150817.wav")));
}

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
    EXPECT_EQ(run.err, c.message + UsageLine());
    EXPECT_TRUE(ListDir(dir.path).empty());
  }
}

}  // namespace

namespace {

// The manual's text with roff's escaped hyphens as plain ones.
std::string ManualText() {
  std::string text = ReadFileBytes(std::string(SPECTRUM2IQ_SOURCE_DIR) + "/man/spectrum2iq.1");
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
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
  warning.pop_back();  // the line end
  std::string usage = UsageLine();
  usage.pop_back();
  const std::string synopsis = HelpText().substr(0, HelpText().find('\n'));
  const CommandLine misspelt{CommandRequest::kUsageError, false, 0, nullptr, "--sigmaf"};
  std::string usageError = UsageErrorMessage(misspelt);
  usageError.pop_back();
  for (const std::string& shown : {usage, warning, usageError}) {
    EXPECT_NE(readme.find(shown), std::string::npos) << "README.md lacks: " << shown;
    EXPECT_NE(manual.find(shown), std::string::npos) << "the manual lacks: " << shown;
  }
  EXPECT_EQ(synopsis, "usage: spectrum2iq [--sigmf] [--] [NAME...]");
  EXPECT_NE(readme.find("    spectrum2iq [--sigmf] [--] [NAME...]\n"), std::string::npos);
  EXPECT_NE(manual.find(".RB [ --sigmf ]"), std::string::npos);
  EXPECT_NE(manual.find(".RI [ NAME ...]"), std::string::npos);
  EXPECT_NE(readme.find("`spectrum2iq: <file>: <reason>`"), std::string::npos);
  EXPECT_NE(manual.find(".RI \"spectrum2iq: \" file \": \" reason"), std::string::npos);
}

}  // namespace
