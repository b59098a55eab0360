// The converter with --sigmf, run as a user would: the SigMF pair beside the
// same outputs, the data file equal to the recording's data chunk, a meta
// file that follows the SigMF rules (checked by the output tests' checker
// with Python's json module), the argument forms, and a failure in either
// file that replaces none of the outputs.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/types.h"
#include "support/test_support.h"

namespace {

const std::string kExampleTime = "2015-08-16T17:06:58.807Z";

// A short spectrum under the given header line: a few bins around the centre.
std::string SpectrumText(const std::string& header) {
  std::string text = header + "\r\n";
  for (int m = 0; m < kTransformSize / 2 - 2; ++m) text += "0 0\r\n";
  text += "1.5 -2.5\r\n0.25 4\r\n-3 0.125\r\n";
  return text;
}

// The checker's complaints about dir/<base>.sigmf-meta ("" if none).
std::string MetaComplaints(const ScratchDir& dir, const std::string& base, const char* datetime) {
  return SigmfMetaComplaints(dir.File(base + ".sigmf-meta"), 0x42E5B5DCu, datetime, base + ".txt");
}

TEST(SigmfRun, WritesThePairBesideTheSameOutputs) {
  ScratchDir plain, sigmf;
  const std::string text = SpectrumText("20150816 172600 0 0");
  WriteFileBytes(plain.File("20150816.txt"), text);
  WriteFileBytes(sigmf.File("20150816.txt"), text);
  const ProcessResult plainRun = RunConverter(plain.path, {"20150816"});
  const ProcessResult sigmfRun = RunConverter(sigmf.path, {"--sigmf", "20150816"});
  ASSERT_EQ(plainRun.exitStatus, 0) << plainRun.err;
  ASSERT_EQ(sigmfRun.exitStatus, 0) << sigmfRun.err;
  EXPECT_EQ(sigmfRun.err, "");

  // Without --sigmf nothing else; with it the same console and files besides.
  EXPECT_EQ(ListDir(plain.path), (std::vector<std::string>{"20150816.txt", "20150816.wav", "fft.dat", "out.txt"}));
  EXPECT_EQ(ListDir(sigmf.path), (std::vector<std::string>{"20150816.sigmf-data", "20150816.sigmf-meta",
                                                           "20150816.txt", "20150816.wav", "fft.dat", "out.txt"}));
  EXPECT_TRUE(sigmfRun.out == plainRun.out);
  for (const char* name : {"20150816.wav", "fft.dat", "out.txt"}) {
    EXPECT_TRUE(ReadFileBytes(sigmf.File(name)) == ReadFileBytes(plain.File(name))) << name;
  }

  const std::string recording = ReadFileBytes(sigmf.File("20150816.wav"));
  const std::string data = ReadFileBytes(sigmf.File("20150816.sigmf-data"));
  ASSERT_EQ(recording.size(), 132u + 8u * kTransformSize);
  ASSERT_EQ(recording.compare(124, 8, std::string("data\0\0\x20\0", 8)), 0);  // 2097152 bytes follow
  EXPECT_EQ(data.size(), 8u * kTransformSize);
  EXPECT_TRUE(data == recording.substr(132)) << "the data file is not the recording's data chunk";
  // Not all zero: the bins above give every sample a value.
  EXPECT_NE(data.find_first_not_of('\0'), std::string::npos);

  if (!HavePython3()) GTEST_SKIP() << "the meta file's check needs /usr/bin/python3";
  EXPECT_EQ(MetaComplaints(sigmf, "20150816", kExampleTime.c_str()), "");
}

// The README shows the example's meta file: it is the one a run writes.
TEST(SigmfRun, ReadmeShowsTheMetaFileAsWritten) {
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), SpectrumText("20150816 172600 0 0"));
  const ProcessResult run = RunConverter(dir.path, {"--sigmf", "20150816"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string shown = ReadmeJsonBlock("\n      {\n          \"global\"");
  ASSERT_NE(shown, "") << "README.md shows no meta file";
  EXPECT_EQ(shown, ReadFileBytes(dir.File("20150816.sigmf-meta")));
}

struct FormCase {
  const char* name;
  std::vector<std::string> args;
  std::string base;  // the base name they give
  std::string header;
  const char* datetime;
};

class SigmfArgumentForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(SigmfArgumentForms, WriteThePairForTheBaseName) {
  const FormCase& c = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir.File(c.base + ".txt"), SpectrumText(c.header));
  const ProcessResult run = RunConverter(dir.path, c.args);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string recording = ReadFileBytes(dir.File(c.base + ".wav"));
  ASSERT_EQ(recording.size(), 132u + 8u * kTransformSize);
  EXPECT_TRUE(ReadFileBytes(dir.File(c.base + ".sigmf-data")) == recording.substr(132));
  if (!HavePython3()) GTEST_SKIP() << "the meta file's check needs /usr/bin/python3";
  EXPECT_EQ(MetaComplaints(dir, c.base, c.datetime), "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, SigmfArgumentForms,
    ::testing::Values(
        FormCase{"SeveralWords", {"--sigmf", "2015", "0816a"}, "2015 081", "20160301 000000 0 0",
                 "2016-02-29T23:40:58.807Z"},
        FormCase{"ShortNameGivesTheDefault", {"--sigmf", "2015081"}, "08161726", "20150816 172600 0 0",
                 kExampleTime.c_str()},
        FormCase{"NoName", {"--sigmf"}, "08161726", "20150816 172600 0 0", kExampleTime.c_str()},
        FormCase{"EndOfOptions", {"--sigmf", "--", "--odd-name"}, "--odd-na", "20150816 172600 0 0",
                 kExampleTime.c_str()},
        FormCase{"NameBeyondAscii", {"--sigmf", "Gr\xC3\xB6\xC3\x9F" "e\xE2\x82\xAC" "12"},
                 "Gr\xC3\xB6\xC3\x9F" "e\xE2\x82\xAC" "12", "20160101 000000 0 0", "2015-12-31T23:40:58.807Z"},
        FormCase{"QuoteInTheName", {"--sigmf", "ab\"c\\d\te"}, "ab\"c\\d\te", "20150816 172600 0 0",
                 kExampleTime.c_str()},
        // A header that names no real moment: no datetime, and the run succeeds.
        FormCase{"ThirtiethOfFebruary", {"--sigmf", "20150816"}, "20150816", "20160230 172600 0 0", nullptr},
        FormCase{"ZeroHeader", {"--sigmf", "20150816"}, "20150816", "0 0 0 0", nullptr}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

const std::vector<std::string> kEveryOutput = {"fft.dat", "20150816.wav", "out.txt", "20150816.sigmf-data",
                                               "20150816.sigmf-meta"};

void ExpectNoTemporaryFiles(const std::string& dir) {
  for (const std::string& name : ListDir(dir)) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
  }
}

// A folder in the place of one of the pair: putting it in place fails after
// fft.dat, the recording and out.txt stand under their names, which then
// return to the earlier files.
class SigmfPlacingFails : public ::testing::TestWithParam<const char*> {};

TEST_P(SigmfPlacingFails, ReplacesNoneOfTheOutputs) {
  const std::string blocked = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), SpectrumText("20150816 172600 0 0"));
  for (const std::string& name : kEveryOutput) {
    if (name == blocked) continue;
    WriteFileBytes(dir.File(name), "earlier " + name);
  }
  ASSERT_EQ(mkdir(dir.File(blocked).c_str(), 0755), 0);
  WriteFileBytes(dir.File(blocked + "/inside"), "kept");
  const ProcessResult run = RunConverter(dir.path, {"--sigmf", "20150816"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "spectrum2iq: " + blocked + ": Is a directory\n");
  for (const std::string& name : kEveryOutput) {
    if (name == blocked) continue;
    EXPECT_TRUE(ReadFileBytes(dir.File(name)) == "earlier " + name) << name;
  }
  EXPECT_EQ(ReadFileBytes(dir.File(blocked + "/inside")), "kept");
  ExpectNoTemporaryFiles(dir.path);
}

INSTANTIATE_TEST_SUITE_P(Pair, SigmfPlacingFails, ::testing::Values("20150816.sigmf-data", "20150816.sigmf-meta"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).find("data") != std::string::npos ? "DataFile" : "MetaFile";
                         });

// A folder on a small tmpfs of its own, unmounted again afterwards.
struct SmallDisk {
  SmallDisk(const std::string& path, const char* size) : path(path) {
    mkdir(path.c_str(), 0755);
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) umount(path.c_str());
  }
  std::string path;
  bool mounted = false;
};

// The bytes a file of `bytes` takes on a tmpfs: whole pages.
size_t PageBytes(size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

struct FullDiskCase {
  const char* name;
  bool dataFits;  // the disk holds the data file too, but not one page more
  const char* failing;
};

class SigmfFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// The data file and the meta file are written after the recording and
// before the dump's text: on a disk that holds the earlier files, fft.dat
// and the recording, and the data file or not, it is the data file or the
// meta file that does not fit.
TEST_P(SigmfFullDisk, FileThatDoesNotFitReplacesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const FullDiskCase& c = GetParam();
  size_t size = 0;
  for (const std::string& name : kEveryOutput) size += PageBytes(("earlier " + name).size());
  size += PageBytes(8u * (kTransformSize / 2 + 1)) + PageBytes(132u + 8u * kTransformSize);  // fft.dat, the recording
  size += c.dataFits ? PageBytes(8u * kTransformSize) : PageBytes(1u << 20);
  ScratchDir outer;
  SmallDisk disk(outer.File("disk"), std::to_string(size).c_str());
  if (!disk.mounted) GTEST_SKIP() << "this machine does not allow mounting a tmpfs";
  const std::string input = outer.File("20150816.txt");  // a short link takes no page
  WriteFileBytes(input, SpectrumText("20150816 172600 0 0"));
  ASSERT_EQ(symlink(input.c_str(), (disk.path + "/20150816.txt").c_str()), 0);
  for (const std::string& name : kEveryOutput) WriteFileBytes(disk.path + "/" + name, "earlier " + name);

  const ProcessResult run = RunConverter(disk.path, {"--sigmf", "20150816"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, std::string("spectrum2iq: ") + c.failing + ": No space left on device\n");
  for (const std::string& name : kEveryOutput) {
    EXPECT_TRUE(ReadFileBytes(disk.path + "/" + name) == "earlier " + name) << name;
  }
  ExpectNoTemporaryFiles(disk.path);
}

INSTANTIATE_TEST_SUITE_P(Pair, SigmfFullDisk,
                         ::testing::Values(FullDiskCase{"DataFileDoesNotFit", false, "20150816.sigmf-data"},
                                           FullDiskCase{"MetaFileDoesNotFit", true, "20150816.sigmf-meta"}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
