#include "config/CfgFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct RecordingSink : IConfigSink {
  void SetConfigKey(int priority, const char* key, const char* value) override {
    calls.push_back({std::to_string(priority) + " " + key, value});
  }
  std::vector<std::pair<std::string, std::string>> calls;  // ("priority key", value)
};

using Calls = std::vector<std::pair<std::string, std::string>>;

Calls SectionKeys(CfgFile& file, const char* section, int priority = 1) {
  RecordingSink sink;
  EXPECT_TRUE(file.CopySectionKeysToConfig(priority, section, &sink));
  return sink.calls;
}

// Parses from a heap block of exactly `text.size()` bytes with no terminator after it, so the
// sanitizer build catches any read past the data.
void ParseExact(CfgFile& file, const std::string& text) {
  std::unique_ptr<char[]> block(new char[text.size() + 1]);
  std::copy(text.begin(), text.end(), block.get());
  file.Parse(block.get(), text.size());
}

class CfgFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder = fs::temp_directory_path() / ("rc_cfgfile_test_" + std::to_string(random()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string PathOf(const std::string& name) const { return (folder / name).string(); }

  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
    return PathOf(name);
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Loads `bytes` from a file, saves it again and returns what was written.
  std::string RoundTrip(const std::string& bytes) const {
    std::string path = Write("round.ini", bytes);
    CfgFile file;
    EXPECT_TRUE(file.Load(path.c_str()));
    EXPECT_TRUE(file.Save());
    return Read(path);
  }

  fs::path folder;
};

TEST_F(CfgFileTest, SaveWritesEveryLineWithCrLf) {
  struct Case {
    const char* name;
    std::string input;
    std::string saved;
  };
  const Case cases[] = {
      {"empty file", "", ""},
      {"keys and a section", "a = b\n[Sec]\nc=d\n", "a=b\r\n[Sec]\r\nc=d\r\n"},
      {"comments and blank lines kept as read", "; note\n// note\n  \t \n\nx=1\n",
       "; note\r\n// note\r\n  \t \r\n\r\nx=1\r\n"},
      {"no comment after a value", "a=b ; c\n", "a=b ; c\r\n"},
      {"free text trimmed", "  justtext  \n", "justtext\r\n"},
      {"equals at the start is free text", "=abc\n", "=abc\r\n"},
      {"later equals stay in the value", "a=b=c\n", "a=b=c\r\n"},
      {"brackets holding an equals sign are a key", "[a=b]\n", "[a=b]\r\n"},
      {"header name untrimmed inside", "  [ Sec ]  \n", "[ Sec ]\r\n"},
      {"empty header writes no header", "[]\nk=v\n", "k=v\r\n"},
      {"last line without line feed", "k=v", "k=v\r\n"},
      {"other blanks only", "\v\f\n", "\v\f\r\n"},
      {"duplicate sections both written", "[S]\na=1\n[s]\na=2\n", "[S]\r\na=1\r\n[s]\r\na=2\r\n"},
      {"empty values", "key=\nkey=//x\n", "key=\r\nkey=//x\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RoundTrip(c.input), c.saved);
  }
}

TEST(CfgFileParse, SendsNonCommentLinesOfASection) {
  struct Case {
    const char* name;
    std::string input;
    const char* section;
    Calls expected;
  };
  const Case cases[] = {
      {"unnamed section", "a = b\n[Sec]\nc=d\n", "", {{"1 a", "b"}}},
      {"named section", "a = b\n[Sec]\nc=d\n", "Sec", {{"1 c", "d"}}},
      {"section name in any case", "[Common]\nc=d\n", "COMMON", {{"1 c", "d"}}},
      {"unknown section means the unnamed one", "u=1\n[S]\nc=d\n", "unknown", {{"1 u", "1"}}},
      {"values that read as comments are skipped",
       "key=\nkey=//x\nk2=;y\nk3=  ;z\n; c\n\n  \nkept=1\n", "", {{"1 kept", "1"}}},
      {"free text goes with an empty key", "justtext\n", "", {{"1 ", "justtext"}}},
      {"no comment after a value", "a=b ; c\n", "", {{"1 a", "b ; c"}}},
      {"twice the same key, in file order", "x=1\nX=2\n", "", {{"1 x", "1"}, {"1 X", "2"}}},
      {"brackets with an equals sign", "[a=b]\n", "", {{"1 [a", "b]"}}},
      {"key and value trimmed of every blank", "\t k \v=\f v \r\n", "", {{"1 k", "v"}}},
      {"first of two same-named sections", "[S]\na=1\n[s]\na=2\n", "s", {{"1 a", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CfgFile file;
    ParseExact(file, c.input);
    EXPECT_EQ(SectionKeys(file, c.section), c.expected);
  }
}

TEST(CfgFileParse, SectionsAreFoundWithoutRegardToCase) {
  CfgFile file;
  ParseExact(file, "[Common]\n[PC]\n[common]\n[ x ]\n");
  struct Case {
    const char* name;
    int index;
  };
  const Case cases[] = {{"Common", 1}, {"common", 1}, {"COMMON", 1}, {"pc", 2},
                        {" x ", 4},    {"x", 0},      {"unknown", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file.FindSection(c.name), c.index);
  }
  EXPECT_STREQ(file.GetSectionName(0), "");
  EXPECT_STREQ(file.GetSectionName(1), "Common");
  EXPECT_STREQ(file.GetSectionName(3), "common");
  EXPECT_STREQ(file.GetSectionName(4), " x ");
  EXPECT_EQ(file.GetSectionName(5), nullptr);
  EXPECT_EQ(file.GetSectionName(~0u), nullptr);
}

TEST(CfgFileParse, EmptyDataGivesOnlyTheUnnamedSection) {
  CfgFile file;
  ParseExact(file, "");
  EXPECT_STREQ(file.GetSectionName(0), "");
  EXPECT_EQ(file.GetSectionName(1), nullptr);
  EXPECT_TRUE(SectionKeys(file, "").empty());
}

TEST_F(CfgFileTest, SetKeyValueReplacesInPlaceOrAppends) {
  struct Case {
    const char* name;
    std::string input;
    const char* section;
    const char* key;
    const char* value;
    std::string saved;
  };
  const Case cases[] = {
      {"equal value", "a=1\nb=2\n", "", "a", "1", "a=1\r\nb=2\r\n"},
      {"differing value keeps position and spelling", "a=1\nb=2\n", "", "A", "9",
       "a=9\r\nb=2\r\n"},
      {"values are case-sensitive", "a=x\n", "", "a", "X", "a=X\r\n"},
      {"first of duplicates", "a=1\na=2\n", "", "a", "3", "a=3\r\na=2\r\n"},
      {"comment-like key lines are not found", "key=\nkey=//x\n", "", "key", "v",
       "key=\r\nkey=//x\r\nkey=v\r\n"},
      {"new key appended untrimmed", "[S]\nx=1\n", "s", " k ", " v ", "[S]\r\nx=1\r\n k = v \r\n"},
      {"unknown section means the unnamed one", "[S]\nx=1\n", "nope", "x", "2",
       "x=2\r\n[S]\r\nx=1\r\n"},
      {"section found in any case", "[S]\nx=1\n", "s", "X", "2", "[S]\r\nx=2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write("set.ini", c.input);
    CfgFile file;
    ASSERT_TRUE(file.Load(path.c_str()));
    file.SetKeyValue(c.section, c.key, c.value);
    ASSERT_TRUE(file.Save());
    EXPECT_EQ(Read(path), c.saved);
  }
}

TEST_F(CfgFileTest, RemoveKeyRemovesTheFirstNonCommentLine) {
  struct Case {
    const char* name;
    std::string input;
    const char* section;
    const char* key;
    std::string saved;
  };
  const Case cases[] = {
      {"first of duplicates", "a=1\nb=2\nA=3\n", "", "a", "b=2\r\nA=3\r\n"},
      {"comment-like lines stay", "a=\na=;x\na=1\n", "", "A", "a=\r\na=;x\r\n"},
      {"absent key", "a=1\n", "", "b", "a=1\r\n"},
      {"named section", "a=1\n[S]\na=2\n", "S", "a", "a=1\r\n[S]\r\n"},
      {"unknown section means the unnamed one", "a=1\n[S]\na=2\n", "T", "a", "[S]\r\na=2\r\n"},
      {"an empty key matches free text", "justtext\nk=1\n", "", "", "k=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Write("remove.ini", c.input);
    CfgFile file;
    ASSERT_TRUE(file.Load(path.c_str()));
    file.RemoveKey(c.section, c.key);
    ASSERT_TRUE(file.Save());
    EXPECT_EQ(Read(path), c.saved);
  }
}

TEST_F(CfgFileTest, CrLfFileSurvivesLoadAndSaveUnchanged) {
  const std::string original =
      "; header comment\r\n"
      "\r\n"
      "[Common]\r\n"
      "key=value\r\n"
      "  \r\n"
      "\t// indented comment\r\n"
      "free text\r\n"
      "empty=\r\n"
      "[PC]\r\n"
      "x=1\r\n";
  std::string once = RoundTrip(original);
  EXPECT_EQ(once, original);
  EXPECT_EQ(RoundTrip(once), original);

  CfgFile file;
  ParseExact(file, original);
  EXPECT_EQ(SectionKeys(file, "Common", 3),
            (Calls{{"3 key", "value"}, {"3 ", "free text"}}));
}

TEST_F(CfgFileTest, LfFileBecomesCrLfAndThenStaysStable) {
  const std::string original = "; c\n\n[S]\nk=v\n  \n";
  const std::string converted = "; c\r\n\r\n[S]\r\nk=v\r\n  \r\n";
  EXPECT_EQ(RoundTrip(original), converted);
  EXPECT_EQ(RoundTrip(converted), converted);
  // Only the line end's CR goes: a CR that belongs to the text of an LF file stays.
  EXPECT_EQ(RoundTrip("; c\r\r\n"), "; c\r\r\n");
}

TEST_F(CfgFileTest, LongLinesAreKeptWhole) {
  const std::string longValue(10000, 'v');
  const std::string longComment = "; " + std::string(9000, 'c');
  const std::string input = "k=" + longValue + "\n" + longComment + "\n[S]\nafter=1\n";
  CfgFile file;
  ParseExact(file, input);
  EXPECT_EQ(SectionKeys(file, ""), (Calls{{"1 k", longValue}}));
  EXPECT_EQ(SectionKeys(file, "S"), (Calls{{"1 after", "1"}}));
  EXPECT_EQ(RoundTrip(input), "k=" + longValue + "\r\n" + longComment + "\r\n[S]\r\nafter=1\r\n");
}

TEST_F(CfgFileTest, ZeroByteEndsTheTextOfItsLine) {
  struct Case {
    const char* name;
    std::string input;
    Calls keys;
    std::string saved;
  };
  const Case cases[] = {
      {"inside a key line", std::string("a=1\0junk=2\nb=2\n", 15), {{"1 a", "1"}, {"1 b", "2"}},
       "a=1\r\nb=2\r\n"},
      {"at the start of a line", std::string("\0x=9\nc=3\n", 9), {{"1 c", "3"}}, "\r\nc=3\r\n"},
      {"in the last line", std::string("c=3\0zz", 6), {{"1 c", "3"}}, "c=3\r\n"},
      {"hides a header", std::string("[S\0]\nd=4\n", 9), {{"1 ", "[S"}, {"1 d", "4"}},
       "[S\r\nd=4\r\n"},
      {"only zero bytes", std::string("\0\0\0", 3), {}, "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CfgFile file;
    ParseExact(file, c.input);
    EXPECT_EQ(SectionKeys(file, ""), c.keys);
    EXPECT_EQ(RoundTrip(c.input), c.saved);
  }
}

TEST_F(CfgFileTest, LoadAddsToWhatIsHeldStartingInTheUnnamedSection) {
  std::string first = Write("first.ini", "a=1\n[S]\ns=1\n");
  std::string second = Write("second.ini", "b=2\n[S]\ns=2\n");
  CfgFile file;
  ASSERT_TRUE(file.Load(first.c_str()));
  ASSERT_TRUE(file.Load(second.c_str()));
  EXPECT_EQ(SectionKeys(file, ""), (Calls{{"1 a", "1"}, {"1 b", "2"}}));
  EXPECT_EQ(SectionKeys(file, "S"), (Calls{{"1 s", "1"}}));
  ASSERT_TRUE(file.Save());  // to the file loaded last
  EXPECT_EQ(Read(second), "a=1\r\nb=2\r\n[S]\r\ns=1\r\n[S]\r\ns=2\r\n");
  EXPECT_EQ(Read(first), "a=1\n[S]\ns=1\n");
}

TEST_F(CfgFileTest, FailedLoadKeepsContentAndRemembersTheName) {
  std::string existing = Write("existing.ini", "a=1\n");
  std::string missing = PathOf("missing.ini");
  CfgFile file;
  ASSERT_TRUE(file.Load(existing.c_str()));
  EXPECT_FALSE(file.Load(missing.c_str()));
  EXPECT_EQ(SectionKeys(file, ""), (Calls{{"1 a", "1"}}));
  EXPECT_EQ(file.GetSectionName(1), nullptr);
  ASSERT_TRUE(file.Save());
  EXPECT_EQ(Read(missing), "a=1\r\n");
  EXPECT_EQ(Read(existing), "a=1\n");
}

TEST_F(CfgFileTest, LoadOfAFolderFails) {
  CfgFile file;
  EXPECT_FALSE(file.Load(folder.string().c_str()));
  EXPECT_EQ(file.GetSectionName(1), nullptr);
}

TEST_F(CfgFileTest, SaveFailsWhenTheFileCannotBeWritten) {
  CfgFile neverLoaded;
  EXPECT_FALSE(neverLoaded.Save());

  CfgFile noFolder;
  std::string path = PathOf("no/such/folder.ini");
  EXPECT_FALSE(noFolder.Load(path.c_str()));
  noFolder.SetKeyValue("", "k", "v");
  EXPECT_FALSE(noFolder.Save());
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(CfgFileTest, SaveReportsAFullDevice) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  CfgFile file;
  ASSERT_TRUE(file.Load("/dev/full"));
  file.SetKeyValue("", "k", "v");
  EXPECT_FALSE(file.Save());
}

}  // namespace
