// The INI section reader: file order, comments, sections, duplicates and the
// two encodings as a table; then the file's bounds (missing, not a regular
// file, too large, binary, too many keys).
#include "IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>

#include "CodePage.h"
#include "support/TestSupport.h"

namespace pagrin {
namespace {

namespace fs = std::filesystem;

// A named case pairing raw file bytes with the entries ParseIniSection must return for section
// FileTypes, in file order.
struct ParseCase {
  const char* name;
  std::string bytes;
  std::vector<IniEntry> expected;
};

// Produces GBK bytes from UTF-8 text, so a case can feed a file that is not valid UTF-8. The
// parser must decode it and return the same UTF-8 values as the UTF-8 cases.
std::string Gbk(const char* utf8) { return Utf8ToGbk(utf8); }

// In the duplicate case, A1 keeps "first", and both "A1=second" and "a1=third" are dropped because
// keys match without regard to case.
TEST(IniFile, SectionReadAsTheTableSays) {
  const ParseCase cases[] = {
      {"keys in file order, not sorted",
       "[FileTypes]\n00000009=报关单\n00000001=发票\n00000005=其它1\n",
       {{"00000009", "报关单"}, {"00000001", "发票"}, {"00000005", "其它1"}}},
      {"comments, blank lines and blanks around keys and values",
       "; document types\n[FileTypes]\n\n  ; 00000002=装箱清单\n  00000001  =  发票  \n\t00000003=提（运）单\t\n",
       {{"00000001", "发票"}, {"00000003", "提（运）单"}}},
      {"CRLF line ends", "[FileTypes]\r\n00000001=发票\r\n00000004=合同\r\n",
       {{"00000001", "发票"}, {"00000004", "合同"}}},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[FileTypes]\n00000001=发票\n",
       {{"00000001", "发票"}}},
      {"GBK when not UTF-8", "[FileTypes]\n00000001=" + Gbk("发票") + "\nA1=" + Gbk("报关单") + "\n",
       {{"00000001", "发票"}, {"A1", "报关单"}}},
      {"first value of a key wins, keys without regard to case",
       "[FileTypes]\nA1=first\n00000001=发票\nA1=second\na1=third\n",
       {{"A1", "first"}, {"00000001", "发票"}}},
      {"other sections and lines before any section ignored",
       "00000007=outside\n[Other]\n00000002=装箱清单\n[FileTypes]\n00000001=发票\n[More]\nx=y\n",
       {{"00000001", "发票"}}},
      {"section name without regard to case, blanks inside brackets",
       "[ filetypes ]\n00000001=发票\n", {{"00000001", "发票"}}},
      {"only the first section of the name",
       "[FileTypes]\n00000001=发票\n[x]\n[FILETYPES]\n00000002=装箱清单\n", {{"00000001", "发票"}}},
      {"value split at the first '=', commas and percent signs kept",
       "[FileTypes]\nK=a=b, c %41 \"q\"\n", {{"K", "a=b, c %41 \"q\""}}},
      {"line without '=' is a key with an empty value; empty keys skipped",
       "[FileTypes]\n00000001\n=nameless\n  =  \n00000002=\n",
       {{"00000001", ""}, {"00000002", ""}}},
      {"empty section", "[FileTypes]\n; nothing\n[Next]\na=b\n", {}},
      {"no section", "00000001=发票\n", {}},
      {"empty file", "", {}},
      {"unterminated header is no section", "[FileTypes\n00000001=发票\n", {}},
  };
  // SCOPED_TRACE tags each failure with the case name, since every case shares one assertion.
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseIniSection(c.bytes, "FileTypes"), c.expected);
  }
}

// Gives each test its own temporary directory; Write stores bytes there under a name and returns
// the full path.
class IniFileOnDisk : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_.path() / name;
    test::WriteBytes(p, bytes);
    return p;
  }
  test::TempDir dir_;
};

TEST_F(IniFileOnDisk, ReadsTheFileAndRefusesWhatIsNoSmallRegularFile) {
  const fs::path good = Write("filetypelist.ini", "[FileTypes]\n00000002=装箱清单\n00000001=发票\n");
  const auto read = ReadIniSection(good, "FileTypes");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, (std::vector<IniEntry>{{"00000002", "装箱清单"}, {"00000001", "发票"}}));

  // A missing path and a directory both give no value, rather than an empty section.
  EXPECT_FALSE(ReadIniSection(dir_.path() / "missing.ini", "FileTypes").has_value());
  EXPECT_FALSE(ReadIniSection(dir_.path(), "FileTypes").has_value());

  // A file over the bound is not read, even when its section comes first.
  std::string big = "[FileTypes]\n00000001=发票\n";
  // Padding with ';' turns the tail into one comment line. The only difference between the refused
  // file of kMaxIniFileBytes + 1 and the accepted one of exactly kMaxIniFileBytes is then the
  // size.
  big.resize(kMaxIniFileBytes + 1, ';');
  EXPECT_FALSE(ReadIniSection(Write("big.ini", big), "FileTypes").has_value());
  big.resize(kMaxIniFileBytes);
  EXPECT_TRUE(ReadIniSection(Write("edge.ini", big), "FileTypes").has_value());

  // A pipe with no writer would block a plain read.
  const fs::path fifo = dir_.path() / "fifo.ini";
  // A FIFO with no writer exists on disk but is not a regular file, and reading it must be refused
  // rather than block.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(ReadIniSection(fifo, "FileTypes").has_value());
  // An endless device.
  EXPECT_FALSE(ReadIniSection("/dev/zero", "FileTypes").has_value());
}

TEST_F(IniFileOnDisk, BinaryAndCrowdedFilesStayBounded) {
  // The fixed seed 7 makes the random bytes the same on every run.
  std::mt19937 rng(7);
  const std::string header = "[FileTypes]\n";
  // The noise fills the file to exactly kMaxIniFileBytes, the largest size still read, so the
  // parser meets as much binary data as it can. Whatever lines it finds, the entries returned stay
  // within kMaxIniSectionKeys.
  std::string noise(kMaxIniFileBytes - header.size(), '\0');
  for (char& ch : noise) ch = static_cast<char>(rng());
  const auto binary = ReadIniSection(Write("noise.ini", header + noise), "FileTypes");
  ASSERT_TRUE(binary.has_value());
  EXPECT_LE(binary->size(), kMaxIniSectionKeys);

  std::string crowded = "[FileTypes]\n";
  // With 50 keys past the cap, the result keeps the first kMaxIniSectionKeys in file order, K0 up
  // to K(cap − 1), and drops the rest rather than failing.
  for (std::size_t i = 0; i < kMaxIniSectionKeys + 50; ++i)
    crowded += "K" + std::to_string(i) + "=v\n";
  const auto keys = ReadIniSection(Write("crowded.ini", crowded), "FileTypes");
  ASSERT_TRUE(keys.has_value());
  ASSERT_EQ(keys->size(), kMaxIniSectionKeys);
  EXPECT_EQ(keys->front().key, "K0");
  EXPECT_EQ(keys->back().key, "K" + std::to_string(kMaxIniSectionKeys - 1));
}

}  // namespace
}  // namespace pagrin
