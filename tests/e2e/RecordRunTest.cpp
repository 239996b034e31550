// The build record over the real texture converter: each row one change, then a run; which
// files convert and why (/explain), with the record on, and the timestamp rule with it off.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "E2eFiles.h"
#include "RcRunner.h"
#include "Transcript.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>
#endif

namespace fs = std::filesystem;

namespace {

const fs::path kBuiltBin = RC_BIN_DIR;
const fs::path kTexturePlugin = kBuiltBin / "ZurozidoVavidareTexture.dll";
const fs::path kExampleAssets = kBuiltBin.parent_path() / "example-assets";
const std::string kPlugin = "ZurozidoVavidareTexture.dll";

using Names = std::set<std::string>;

std::string Slashes(std::string text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

void SetWriteTimeFromNow(const fs::path& path, int seconds) {
  fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct RunOutcome {
  Names converted;                           // source paths below src/, with "/"
  std::map<std::string, std::string> why;    // source -> its /explain reason
  std::string out;
};

class RecordRunTest : public ::testing::Test {
 public:
  void SetUp() override {
    if (!fs::exists(kTexturePlugin) || !fs::exists(kExampleAssets)) {
      GTEST_SKIP() << "the texture converter is not part of this build";
    }
    fs::copy_file(kTexturePlugin, rc.BinDir() / kPlugin);
    fs::copy_file(kBuiltBin / "rc_presets.ini", rc.BinDir() / "rc_presets.ini");
    fs::copy(kExampleAssets, rc.Root() / "src", fs::copy_options::recursive);
    for (const std::string& name : ListFiles(rc.Root() / "src")) sources.insert(name);
  }

  void WriteIni(bool record, const std::string& more = "") {
    ini = std::string("[Common]\npresetcfg=rc_presets.ini\n") + (record ? "record=1\n" : "") + more;
    rc.WriteIni(ini);
  }

  // Outputs are stamped well after their sources, so the timestamp rule can see them up to date.
  RunOutcome Run(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"src/", "/p=PC", "/threads=3", "/targetroot=out", "/explain"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RcResult result = rc.Run(args);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    RunOutcome outcome;
    outcome.out = result.out;
    outcome.converted = sources;
    for (const std::string& raw : Lines(result.out)) {
      const std::string line = Slashes(raw);
      const size_t skipping = line.find("Skipping src/");
      const size_t upToDate = line.find(": File is up to date");
      if (skipping != std::string::npos && upToDate != std::string::npos) {
        outcome.converted.erase(line.substr(skipping + 13, upToDate - skipping - 13));
      }
      const size_t converting = line.find("Converting src/");
      if (converting != std::string::npos) {
        const size_t colon = line.find(": ", converting);
        outcome.why[line.substr(converting + 15, colon - converting - 15)] = line.substr(colon + 2);
      }
    }
    for (const std::string& name : ListFiles(rc.Root() / "out")) {
      if (name.size() > 4 && name.substr(name.size() - 4) == ".dds") {
        SetWriteTimeFromNow(rc.Root() / "out" / name, 100);
      }
    }
    return outcome;
  }

  fs::path Src(const std::string& name) { return rc.Root() / "src" / name; }
  fs::path Out(const std::string& name) { return rc.Root() / "out" / name; }
  fs::path Presets() { return rc.BinDir() / "rc_presets.ini"; }
  void EditPresets(const std::string& from, const std::string& to) {
    WriteTextFile(Presets(), Replace(ReadFile(Presets()), from, to));
  }

  RcRunner rc;
  Names sources;
  std::string ini;
};

struct Row {
  const char* change;
  std::function<void(RecordRunTest&)> apply;
  std::vector<std::string> args;
  // Converted with the record on, and the /explain reason each of them gives.
  Names convertedOn;
  bool allOn;
  const char* reasonOn;
  // Converted with the record off (timestamps).
  Names convertedOff;
  bool allOff;
};

const char kMask[] = "environment/rust_mask.tga";
const char kIcon[] = "icon.tga";

std::vector<Row> Table() {
  return {
      {"nothing changed", [](RecordRunTest&) {}, {}, {}, false, "", {}, false},
      {"preset value changed",
       [](RecordRunTest& t) { t.EditPresets("format=BC4", "format=RGBA8"); },
       {}, {kMask}, false, "key 'format' was 'BC4', is 'RGBA8'", {}, false},
      {"/preset= on the command line", [](RecordRunTest&) {}, {"/preset=UI"},
       {}, true, "key 'preset' was unset, is 'UI'", {}, false},
      {"back without /preset=", [](RecordRunTest&) {}, {},
       {}, true, "key 'preset' was 'UI', is unset", {}, false},
      {"rc.ini key the converter reads",
       [](RecordRunTest& t) { t.rc.WriteIni(t.ini + "preset=Preview\n"); }, {},
       {}, true, "key 'preset' was unset, is 'Preview'", {}, false},
      {"rc.ini key back", [](RecordRunTest& t) { t.rc.WriteIni(t.ini); }, {},
       {}, true, "key 'preset' was 'Preview', is unset", {}, false},
      {"rc.ini key nothing reads",
       [](RecordRunTest& t) { t.rc.WriteIni(t.ini + "unreadkey=5\n"); }, {},
       {}, false, "", {}, false},
      {"preset file changed in a preset no file uses",
       [](RecordRunTest& t) { t.EditPresets("reduce=2", "reduce=3"); }, {},
       {}, false, "", {}, false},
      {"source touched without change",
       [](RecordRunTest& t) { SetWriteTimeFromNow(t.Src(kIcon), 1000); }, {},
       {}, false, "", {kIcon}, false},
      {"source replaced by an older one",
       [](RecordRunTest& t) {
         const fs::file_time_type old = fs::last_write_time(t.Src(kIcon)) - std::chrono::hours(48);
         WriteTextFile(t.Src(kIcon), ReadFile(t.Src("environment/sky_gradient.tga")));
         fs::last_write_time(t.Src(kIcon), old);
       },
       {}, {kIcon}, false, "source changed", {}, false},
      {"output deleted", [](RecordRunTest& t) { fs::remove(t.Out("environment/grass.dds")); }, {},
       {"environment/grass.jpg"}, false, "output missing", {"environment/grass.jpg"}, false},
      {"output edited",
       [](RecordRunTest& t) {
         const fs::path output = t.Out("props/crate_diff.dds");
         WriteTextFile(output, ReadFile(output) + "x");
         SetWriteTimeFromNow(output, 200);  // an edit after the source, for the timestamp rule
       },
       {}, {"props/crate_diff.png"}, false, "output changed", {}, false},
      // A converter is known by its content: the same plug-in copied anew (a new time, as a plain
      // `cp` gives) is the same converter; one byte more is another, and so is another rc.
      {"converter file copied anew",
       [](RecordRunTest& t) {
         fs::copy_file(kTexturePlugin, t.rc.BinDir() / kPlugin, fs::copy_options::overwrite_existing);
         SetWriteTimeFromNow(t.rc.BinDir() / kPlugin, 5);
       },
       {}, {}, false, "", {}, false},
      {"converter file changed",
       [](RecordRunTest& t) { WriteTextFile(t.rc.BinDir() / kPlugin, ReadFile(kTexturePlugin) + "x"); },
       {}, {}, true, "converter ZurozidoVavidareTexture.dll changed", {}, false},
      {"rc changed",
       [](RecordRunTest& t) {
         const fs::path rc = t.rc.BinDir() / kRcExecutable;
         const fs::perms perms = fs::status(rc).permissions();
         WriteTextFile(rc, ReadFile(rc) + "x");
         fs::permissions(rc, perms);
       },
       {}, {}, true, "converter ZurozidoVavidareTexture.dll changed", {}, false},
  };
}

void RunTable(RecordRunTest& t, bool record) {
  t.WriteIni(record);
  const RunOutcome first = t.Run();
  EXPECT_EQ(first.converted, t.sources) << first.out;
  for (const Row& row : Table()) {
    SCOPED_TRACE(row.change);
    row.apply(t);
    const RunOutcome outcome = t.Run(row.args);
    const Names& expected = record ? (row.allOn ? t.sources : row.convertedOn)
                                   : (row.allOff ? t.sources : row.convertedOff);
    EXPECT_EQ(outcome.converted, expected) << outcome.out;
    if (!record) continue;
    EXPECT_EQ(outcome.why.size(), expected.size()) << outcome.out;
    for (const auto& [name, reason] : outcome.why) {
      SCOPED_TRACE(name);
      EXPECT_EQ(reason, row.reasonOn);
    }
  }
}

TEST_F(RecordRunTest, WithTheRecordEachChangeConvertsExactlyTheFilesItConcerns) { RunTable(*this, true); }

TEST_F(RecordRunTest, WithoutTheRecordTheTimestampRuleDecides) {
  RunTable(*this, false);
  EXPECT_FALSE(fs::exists(rc.Root() / "out" / "rc_record.bin"));
}

TEST_F(RecordRunTest, CleanDeletesTheOutputsOfSourcesThatAreGone) {
  WriteIni(true);
  Run();
  ASSERT_TRUE(fs::exists(Out("props/fence_alpha.dds")));
  fs::remove(Src("props/fence_alpha.png"));
  sources.erase("props/fence_alpha.png");

  RunOutcome listed = Run({"/clean", "/n"});
  EXPECT_EQ(CountContaining(Lines(Slashes(listed.out)), "Would delete "), 1) << listed.out;
  EXPECT_EQ(CountContaining(Lines(Slashes(listed.out)), "props/fence_alpha.dds: its source "), 1);
  EXPECT_TRUE(fs::exists(Out("props/fence_alpha.dds")));

  RunOutcome cleaned = Run({"/clean"});
  EXPECT_EQ(CountContaining(Lines(Slashes(cleaned.out)), "Deleting "), 1) << cleaned.out;
  EXPECT_FALSE(fs::exists(Out("props/fence_alpha.dds")));
  EXPECT_TRUE(fs::exists(Out("props/crate_diff.dds")));
  // The entry went with it: nothing is left to clean.
  RunOutcome again = Run({"/clean"});
  EXPECT_EQ(CountContaining(Lines(again.out), "Deleting "), 0) << again.out;
  EXPECT_TRUE(again.converted.empty()) << again.out;
}

TEST_F(RecordRunTest, CleanWithTheRecordOffDeletesNothing) {
  WriteIni(false);
  Run();
  fs::remove(Src("props/fence_alpha.png"));
  sources.erase("props/fence_alpha.png");
  const RcResult result = rc.Run({"src/", "/p=PC", "/targetroot=out", "/clean"});
  EXPECT_TRUE(fs::exists(Out("props/fence_alpha.dds")));
  EXPECT_EQ(CountContaining(Lines(result.out), "/clean lists outputs from the build record"), 1)
      << result.out;
}

#ifndef _WIN32
// A second rc on the same target root while the first holds the record.
TEST_F(RecordRunTest, SecondProcessOnTheSameTargetRootIsTurnedAwayWithAMessage) {
  WriteIni(true);
  Run();
  if (std::system("command -v flock >/dev/null 2>&1") != 0) GTEST_SKIP() << "no flock(1)";
  const std::string lockPath = (rc.Root() / "out" / "rc_record.lock").string();
  const std::string command = "flock -n " + ShellQuote(lockPath) + " -c 'cd " +
                              ShellQuote(rc.Root().string()) + " && " +
                              ShellQuote((rc.BinDir() / kRcExecutable).string()) +
                              " src/ /p=PC /targetroot=out > locked.txt; echo $? > status.txt'" +
                              " >/dev/null 2>&1";
  // flock(1) holds the lock file as another rc would, while the rc it starts tries to take it.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string out = ReadFile(rc.Root() / "locked.txt");
  EXPECT_NE(out.find("is in use by another rc process"), std::string::npos) << out;
  EXPECT_EQ(ReadFile(rc.Root() / "status.txt"), "1\n");
  // Once the holder is gone, the target root is free again.
  const RcResult free = rc.Run({"src/", "/p=PC", "/targetroot=out"});
  EXPECT_EQ(free.exitCode, 0) << free.out;
}

// Killed at random points of runs, then run again: every output the record calls up to date is
// the one a clean conversion writes.
TEST_F(RecordRunTest, KilledRunsLeaveNoOutputThatIsWronglyUpToDate) {
  WriteIni(true);
  // The reference: every output as a run from scratch writes it.
  const RcResult reference = rc.Run({"src/", "/p=PC", "/targetroot=reference"});
  ASSERT_EQ(reference.exitCode, 0) << reference.out;
  std::map<std::string, std::string> expected;
  for (const std::string& name : ListFiles(rc.Root() / "reference")) {
    if (name.find(".dds") != std::string::npos) expected[name] = ReadFile(rc.Root() / "reference" / name);
  }
  ASSERT_EQ(expected.size(), sources.size());

  std::mt19937 random(12345);
  const fs::path rcPath = rc.BinDir() / kRcExecutable;
  int killedRunning = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Each round changes what some outputs are made from, so there is work to interrupt.
    rc.WriteIni(ini + (round % 2 == 0 ? "preset=Preview\n" : ""));
    if (round % 3 == 0) fs::remove_all(rc.Root() / "out");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (chdir(rc.Root().c_str()) != 0) _exit(127);
      freopen("/dev/null", "w", stdout);
      execl(rcPath.c_str(), rcPath.c_str(), "src/", "/p=PC", "/threads=3", "/targetroot=out",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) ++killedRunning;
  }
  EXPECT_GT(killedRunning, 0);

  // The reference was made without the preset key: the last round left it set, so every run
  // now must see a change or a matching output, never a stale one.
  rc.WriteIni(ini);
  const RcResult after = rc.Run({"src/", "/p=PC", "/targetroot=out"});
  ASSERT_EQ(after.exitCode, 0) << after.out;
  for (const auto& [name, bytes] : expected) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadFile(rc.Root() / "out" / name) == bytes);
  }
  // And the record holds them: nothing converts now.
  const RcResult settled = rc.Run({"src/", "/p=PC", "/targetroot=out"});
  EXPECT_EQ(CountContaining(Lines(settled.out), ": File is up to date"),
            static_cast<int>(sources.size()))
      << settled.out;
}
#endif

}  // namespace
