// The build record and the target root it lives in, run as a user runs rc: a record that
// cannot be locked, and what /clean may delete.
#include "E2eTest.h"

#include <cstdint>
#include <cstdlib>

#include "base/ContentHash.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A record file written by hand, as anybody who can write to a target root could: the header,
// then framed bodies (u32 size, u64 XXH3, body), numbers little-endian.
class HandMadeRecord {
 public:
  /// An entry of a converter nobody has, with no keys and no dependencies.
  void Entry(const std::string& output, const std::string& outputContent,
             const std::string& source) {
    std::string shared = "C";
    Str(shared, "ZurozidoVavidareNobody.dll");
    Number(shared, 0, 8);
    Number(shared, 0, 8);
    Number(shared, 0, 4);
    Str(shared, "");
    Str(shared, "");
    Number(shared, 0, 8);
    shared.push_back('\0');
    Number(shared, 0, 4);
    std::string own = "E";
    File(own, output, outputContent.size(), HashBytes(outputContent));
    File(own, source, 1, 1);
    Number(own, HashBytes(shared), 8);
    Number(own, 0, 4);
    Frame(shared);
    Frame(own);
  }
  void WriteTo(const fs::path& path) const { WriteTextFile(path, text); }

 private:
  static void Number(std::string& to, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }
  static void Str(std::string& to, const std::string& value) {
    Number(to, value.size(), 4);
    to += value;
  }
  static void File(std::string& to, const std::string& path, uint64_t size, uint64_t hash) {
    Str(to, path);
    Number(to, size, 8);
    Number(to, 1, 8);  // a time no file has: the content decides
    Number(to, hash, 8);
  }
  void Frame(const std::string& body) {
    Number(text, body.size(), 4);
    Number(text, HashBytes(body), 8);
    text += body;
  }
  std::string text = "rc build record\n";
};

class RecordTargetRootTest : public E2eTest {
 protected:
  void SetUp() override {
    SetUpCompileRun("", "record=1\n");
    WriteSources({"a.tst", "sub/b.tst"});
  }
  RcResult Run(const std::vector<std::string>& more = {}, const std::string& target = "out") {
    std::vector<std::string> args = {"src", "/p=PC", "/targetroot=" + target};
    args.insert(args.end(), more.begin(), more.end());
    return rc.Run(args);
  }
};

// Only a lock another process holds is "in use"; any other refusal names the system's reason.
TEST_F(RecordTargetRootTest, ALockThatCannotBeMadeNamesTheSystemsReason) {
  // A folder where the lock file goes refuses it to everyone, the superuser too.
  fs::create_directories(rc.Root() / "out" / "rc_record.lock");
  const RcResult result = Run();
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_EQ(CountContaining(Out(result), "is in use by another rc process"), 0) << result.out;
#ifdef _WIN32
  EXPECT_EQ(CountContaining(Out(result), "rc_record.lock cannot be made: Permission denied"), 1)
      << result.out;
#else
  EXPECT_EQ(CountContaining(Out(result), "rc_record.lock cannot be made: Is a directory"), 1)
      << result.out;
#endif
  EXPECT_FALSE(fs::exists(rc.Root() / "out" / "a.out"));
}

#ifndef _WIN32
TEST_F(RecordTargetRootTest, AReadOnlyTargetRootIsPermissionDeniedNotInUse) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::create_directories(rc.Root() / "out");
  fs::permissions(rc.Root() / "out", fs::perms::owner_read | fs::perms::owner_exec);
  const RcResult result = Run();
  fs::permissions(rc.Root() / "out", fs::perms::owner_all);
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_EQ(CountContaining(Out(result), "is in use by another rc process"), 0) << result.out;
  EXPECT_EQ(CountContaining(Out(result), "rc_record.lock cannot be made: Permission denied"), 1)
      << result.out;
}
#endif

// /clean deletes an output only when the record of this target root made it and it still holds
// what rc wrote; what it leaves, it says why.
TEST_F(RecordTargetRootTest, ACopiedTargetRootCleansItselfNotItsOriginal) {
  ASSERT_EQ(Run().exitCode, 0);
  fs::remove(Src("a.tst"));
#ifdef _WIN32
  fs::copy(rc.Root() / "out", rc.Root() / "copy", fs::copy_options::recursive);
#else
  const std::string copy = "cp -a " + ShellQuote((rc.Root() / "out").string()) + " " +
                           ShellQuote((rc.Root() / "copy").string());
  ASSERT_EQ(std::system(copy.c_str()), 0);
#endif
  const RcResult cleaned = Run({"/clean"}, "copy");
  EXPECT_EQ(cleaned.exitCode, 0) << cleaned.out;
  EXPECT_EQ(CountContaining(Out(cleaned), "Deleting "), 1) << cleaned.out;
  EXPECT_FALSE(fs::exists(rc.Root() / "copy" / "a.out"));
  EXPECT_TRUE(fs::exists(rc.Root() / "copy" / "sub" / "b.out"));
  // The original still has its output, and its own record to clean it with.
  EXPECT_TRUE(fs::exists(rc.Root() / "out" / "a.out"));
  const RcResult original = Run({"/clean"});
  EXPECT_EQ(CountContaining(Out(original), "Deleting "), 1) << original.out;
  EXPECT_FALSE(fs::exists(rc.Root() / "out" / "a.out"));
  // The copy's files are up to date by its own record.
  const RcResult again = Run({}, "copy");
  EXPECT_EQ(CountContaining(Out(again), "File is up to date"), 1) << again.out;
}

TEST_F(RecordTargetRootTest, AnOutputEditedByHandIsKeptWithTheReason) {
  ASSERT_EQ(Run().exitCode, 0);
  fs::remove(Src("a.tst"));
  rc.WriteFile(rc.Root() / "out" / "a.out", "my own work\n");
  for (const char* option : {"/n", ""}) {
    SCOPED_TRACE(option);
    std::vector<std::string> more = {"/clean"};
    if (*option != '\0') more.push_back(option);
    const RcResult result = Run(more);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(CountContaining(Out(result), "a.out, although its source "), 1) << result.out;
    EXPECT_EQ(CountContaining(Out(result), "is gone: its content is no longer what rc wrote"), 1);
    EXPECT_EQ(CountContaining(Out(result), "Delet"), 0) << result.out;
    EXPECT_EQ(ReadFile(rc.Root() / "out" / "a.out"), "my own work\n");
  }
  // Said once: the record no longer claims the file.
  const RcResult again = Run({"/clean"});
  EXPECT_EQ(CountContaining(Out(again), "a.out"), 0) << again.out;
  EXPECT_EQ(ReadFile(rc.Root() / "out" / "a.out"), "my own work\n");
}

TEST_F(RecordTargetRootTest, AForgedEntryCannotDeleteAnythingOutsideTheTargetRoot) {
  ASSERT_EQ(Run().exitCode, 0);
  const std::string content = "somebody's file\n";
  const fs::path victim = rc.WriteFile(rc.Root() / "victim.txt", content);
  rc.WriteFile(rc.Root() / "elsewhere" / "old.out", content);
  fs::create_directories(rc.Root() / "out" / "folder.out");
  const std::string gone = (rc.Root() / "src" / "gone.tst").string();
  const std::string out = fs::absolute(rc.Root() / "out").string();
  const struct {
    const char* what;
    std::string output;
    const char* reason;
  } cases[] = {
      {"an absolute path outside", fs::absolute(victim).string(), "is not below the target root"},
      {"a relative path climbing out", "../victim.txt", "is not below the target root"},
      {"a record of another target root", fs::absolute(rc.Root() / "elsewhere" / "old.out").string(),
       "is not below the target root"},
      {"a folder", "folder.out", "is not a regular file"},
  };
  HandMadeRecord record;
  for (const auto& c : cases) record.Entry(c.output, content, gone);
  record.WriteTo(rc.Root() / "out" / "rc_record.bin");

  const RcResult result = Run({"/clean"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(CountContaining(Out(result), "Delet"), 0) << result.out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CountContaining(Out(result), c.reason), c.reason == cases[0].reason ? 3 : 1)
        << result.out;
  }
  EXPECT_EQ(ReadFile(victim), content);
  EXPECT_EQ(ReadFile(rc.Root() / "elsewhere" / "old.out"), content);
  EXPECT_TRUE(fs::is_directory(rc.Root() / "out" / "folder.out"));
}

// A target root filled from the cache is incremental from then on: its record knows the
// fetched files, so a run with or without the cache finds them up to date, and a change of
// settings or sources converts them again.
TEST_F(RecordTargetRootTest, OutputsFetchedFromTheCacheAreUpToDateByTheRecord) {
  const std::string cache = "/cache=" + (rc.Root() / "cache").string();
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::string target;
    std::string split;
    int explained;  // "Converting" lines of /explain
    const char* why = "";
    const char* edit = nullptr;  // a source rewritten before the run
  } cases[] = {
      {"the cache filled", {cache}, "first", "2 converted, 0 failed", 2},
      {"another target root from the cache", {cache}, "out", "0 converted, 2 from cache, 0 failed", 2},
      {"again from the cache", {cache}, "out", "0 converted, 2 up to date, 0 failed", 0},
      {"without the cache", {}, "out", "0 converted, 2 up to date, 0 failed", 0},
      {"on four threads", {"/threads=4"}, "out", "0 converted, 2 up to date, 0 failed", 0},
      {"a source edited", {}, "out", "1 converted, 1 up to date, 0 failed", 1, "source changed",
       "a.tst"},
      {"a setting changed", {"/quality=2"}, "out", "1 converted, 1 up to date, 0 failed", 1,
       "settings changed since the output came from the cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.edit != nullptr) rc.WriteFile(Src(c.edit), "edited\n");
    std::vector<std::string> options = c.options;
    options.push_back("/explain");
    const RcResult result = Run(options, c.target);
    if (CountContaining(Out(result), "this build of rc has no cache") > 0) {
      GTEST_SKIP() << "a build without the cache";
    }
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(CountLines(Out(result), Msg(c.split)), 1) << result.out;
    EXPECT_EQ(CountContaining(Out(result), "Converting "), c.explained) << result.out;
    if (*c.why != '\0') {
      EXPECT_EQ(CountContaining(Out(result), c.why), c.explained) << result.out;
    }
  }
  EXPECT_EQ(CountContaining(Out(Run({"/explain", "/quality=2"})), "Converting "), 0)
      << "converted with the setting, recorded as converted";
}

}  // namespace
