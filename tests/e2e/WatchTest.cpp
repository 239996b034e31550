// The watch (/watch=N) over real textures, rc running in the background while the test saves
// files the ways editors do: each change converts exactly the files it affects, once, into the
// bytes a fresh run makes, and every file finished is an event.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "E2eFiles.h"
#include "E2eTest.h"
#include "RcRunner.h"
#include "TextureSources.h"
#include "Transcript.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const fs::path kBuiltBin = RC_BIN_DIR;
const fs::path kTexturePlugin = kBuiltBin / "ZurozidoVavidareTexture.dll";

// rc started in the background; its streams go to files read when it has ended.
class BackgroundRc {
 public:
  BackgroundRc(const RcRunner& rc, std::vector<std::string> args) : rc(rc) {
#ifdef _WIN32
    runner = std::thread([this, args] { result = this->rc.Run(args); });
#else
    const std::string program = (rc.BinDir() / kRcExecutable).string();
    const std::string out = (rc.Root() / ".watch_out").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    child = fork();
    if (child == 0) {
      for (const auto& [name, value] : rc.Environment()) setenv(name.c_str(), value.c_str(), 1);
      if (chdir(rc.Root().c_str()) != 0) _exit(127);
      const int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int input = open("/dev/null", O_RDONLY);
      dup2(output, 1);
      dup2(output, 2);
      dup2(input, 0);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
#endif
  }
  ~BackgroundRc() {
#ifndef _WIN32
    if (child > 0 && !finished) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
#endif
    if (runner.joinable()) runner.join();
  }
  BackgroundRc(const BackgroundRc&) = delete;
  BackgroundRc& operator=(const BackgroundRc&) = delete;

#ifndef _WIN32
  void Signal(int signal) const { kill(child, signal); }
#endif

  /// Waits until the first pass is over and the watch has begun (at most ten seconds).
  void WaitForWatching() const {
#ifdef _WIN32
    // The console is read only at the end there: the first pass of these few files is over well
    // within this.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
#else
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadFile(rc.Root() / ".watch_out").find("Watching ") == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
#endif
  }

  /// Waits for rc's end (the watch's own, or the one a signal gave).
  RcResult Finish() {
#ifdef _WIN32
    runner.join();
#else
    int status = 0;
    waitpid(child, &status, 0);
    finished = true;
    result.out = ReadFile(rc.Root() / ".watch_out");
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
      result.signaled = true;
      result.signal = WTERMSIG(status);
    }
#endif
    return result;
  }

 private:
  const RcRunner& rc;
  std::thread runner;
  RcResult result;
#ifndef _WIN32
  pid_t child = -1;
  bool finished = false;
#endif
};

struct Event {
  std::string source;  // below src/, with "/"
  std::string result;
};

class WatchTest : public E2eTest {
 protected:
  void SetUpTextures() {
    fs::copy_file(kTexturePlugin, rc.BinDir() / kTexturePlugin.filename());
    fs::copy_file(kBuiltBin / "rc_presets.ini", rc.BinDir() / "rc_presets.ini");
    rc.WriteIni("[Common]\npresetcfg=rc_presets.ini\n");
  }

  void Picture(const std::string& name, int variant, SourceKind kind = SourceKind::Png) {
    ASSERT_TRUE(WriteTextureSource(Src(name), Variant(variant), kind)) << name;
  }
  static TexturePicture Variant(int variant) {
    TexturePicture picture = GradientPicture(32, 32, false);
    for (size_t i = 0; i < picture.rgba.size(); i += 4) {
      picture.rgba[i] = static_cast<uint8_t>(picture.rgba[i] + variant * 37);
    }
    return picture;
  }
  // The bytes a picture is saved as (written aside, then read).
  std::string Bytes(int variant, SourceKind kind) {
    const fs::path aside = rc.Root() / "aside" / "picture";
    EXPECT_TRUE(WriteTextureSource(aside, Variant(variant), kind));
    return ReadFile(aside);
  }

  std::vector<Event> Events() const {
    std::vector<Event> events;
    std::ifstream file(rc.Root() / "events.jsonl", std::ios::binary);
    std::string line;
    const std::string src = (rc.Root() / "src").generic_string() + "/";
    while (std::getline(file, line)) {
      // A line still being appended may be read in part (even as zeros).
      const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
      if (event.is_discarded() || file.eof()) break;
      EXPECT_EQ(event["version"], 1);
      EXPECT_TRUE(event.contains("time"));
      std::string source = fs::path(event["source"].get<std::string>()).generic_string();
      if (source.rfind("src/", 0) == 0) source = source.substr(4);
      events.push_back({source, event["result"].get<std::string>()});
    }
    return events;
  }
  /// Waits until there are `count` events (at most ten seconds); the events then.
  std::vector<Event> WaitForEvents(size_t count) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<Event> events = Events();
    while (events.size() < count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      events = Events();
    }
    return events;
  }

  // Every output a fresh run over src/ makes is the same bytes in out/.
  void ExpectOutputsOfAFreshRun() {
    const RcResult fresh = rc.Run({"src/", "/p=PC", "/targetroot=reference"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.out;
    size_t compared = 0;
    for (const std::string& name : ListFiles(rc.Root() / "reference")) {
      if (name.find(".dds") == std::string::npos) continue;
      EXPECT_EQ(ReadFile(rc.Root() / "reference" / name), ReadFile(rc.Root() / "out" / name)) << name;
      ++compared;
    }
    EXPECT_GT(compared, 0u);
  }
};

std::vector<std::string> SourcesOf(const std::vector<Event>& events, size_t from = 0) {
  std::vector<std::string> sources;
  for (size_t i = from; i < events.size(); ++i) sources.push_back(events[i].source);
  return sources;
}

TEST_F(WatchTest, EachSaveAndChangeConvertsWhatItAffectsOnceAsAFreshRunWould) {
  if (!fs::exists(kTexturePlugin)) GTEST_SKIP() << "the texture converter is not part of this build";
  SetUpTextures();
  Picture("a.tga", 0, SourceKind::Tga);
  Picture("b_ddn.png", 0);
  Picture("sub/c.png", 0);
  BackgroundRc watching(rc, {"src/", "/p=PC", "/targetroot=out", "/watch=7",
                             "/events=events.jsonl"});
  ASSERT_EQ(WaitForEvents(3).size(), 3u);
  watching.WaitForWatching();

  // Each editor's way of saving, then a new file, a new folder, the preset of one file edited.
  const fs::path a = Src("a.tga");
  const struct {
    const char* name;
    std::function<void()> change;
    std::string converted;
  } steps[] = {
      {"write in place",
       [&] {
         std::fstream file(a, std::ios::in | std::ios::out | std::ios::binary);
         file.write(Bytes(1, SourceKind::Tga).data(), static_cast<std::streamsize>(fs::file_size(a)));
       },
       "a.tga"},
      {"truncate and write", [&] { WriteTextFile(a, Bytes(2, SourceKind::Tga)); }, "a.tga"},
      {"temporary renamed over",
       [&] {
         WriteTextFile(Src("a.tga.tmp"), Bytes(3, SourceKind::Tga));
         fs::rename(Src("a.tga.tmp"), a);
       },
       "a.tga"},
      {"delete and create",
       [&] {
         fs::remove(a);
         WriteTextFile(a, Bytes(4, SourceKind::Tga));
       },
       "a.tga"},
      {"a new file", [&] { Picture("new.png", 5); }, "new.png"},
      {"a new folder", [&] { Picture("folder/deeper/d.png", 6); }, "folder/deeper/d.png"},
      {"its preset edited",
       [&] {
         const fs::path presets = rc.BinDir() / "rc_presets.ini";
         std::string text = ReadFile(presets);
         text.replace(text.find("normalmap=1"), 11, "normalmap=1\nreduce=1");
         WriteTextFile(presets, text);
       },
       "b_ddn.png"},
  };
  size_t count = 3;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const std::vector<Event> events = WaitForEvents(count + 1);
    ASSERT_EQ(events.size(), count + 1);
    EXPECT_EQ(events.back().source, step.converted);
    EXPECT_EQ(events.back().result, "converted");
    count = events.size();
  }
  fs::remove(Src("sub/c.png"));

  const RcResult result = watching.Finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  // Nothing converted twice or besides: the events are exactly the steps'.
  EXPECT_EQ(SourcesOf(Events(), 3),
            (std::vector<std::string>{"a.tga", "a.tga", "a.tga", "a.tga", "new.png",
                                      "folder/deeper/d.png", "b_ddn.png"}));
  const std::vector<std::string> out = Out(result);
  EXPECT_EQ(CountLines(out, Msg("/watch converts by the build record: record=1 is implied")), 1)
      << result.out;
  const std::string gone = fs::absolute(Src("sub/c.png")).make_preferred().string();
  const std::string kept = fs::absolute(rc.Root() / "out/sub/c.dds").make_preferred().string();
  EXPECT_EQ(CountLines(out, Msg(gone + " is gone; its output " + kept +
                                " is kept (/clean deletes it)")),
            1)
      << result.out;
  EXPECT_TRUE(fs::exists(rc.Root() / "out/sub/c.dds"));
  EXPECT_EQ(CountLines(out, Msg("The watch ends after 7 seconds.")), 1) << result.out;
  fs::remove(rc.Root() / "out/sub/c.dds");
  ExpectOutputsOfAFreshRun();
}

TEST_F(WatchTest, ABurstOfSavesConvertsEachFileOnce) {
  if (!fs::exists(kTexturePlugin)) GTEST_SKIP() << "the texture converter is not part of this build";
  SetUpTextures();
  constexpr int kFiles = 100;
  for (int i = 0; i < kFiles; ++i) Picture("f" + std::to_string(i) + ".tga", 0, SourceKind::Tga);
  // The burst is one as long as the writer never pauses for the quiet period (nor outlasts the
  // longest settle): on a loaded machine a test can pause longer than the 30 ms an editor's
  // save never does.
  rc.SetEnv("RC_WATCH_QUIET_MS", "400");
  BackgroundRc watching(rc, {"src/", "/p=PC", "/targetroot=out", "/record=1", "/watch=6",
                             "/events=events.jsonl", "/threads=4"});
  ASSERT_EQ(WaitForEvents(kFiles).size(), static_cast<size_t>(kFiles));
  watching.WaitForWatching();
  // A thousand saves: every file ten times, the last with the bytes a fresh run then sees.
  std::vector<std::string> variants;
  for (int v = 1; v <= 10; ++v) variants.push_back(Bytes(v, SourceKind::Tga));
  const auto start = std::chrono::steady_clock::now();
  for (int save = 0; save < 10 * kFiles; ++save) {
    WriteTextFile(Src("f" + std::to_string(save % kFiles) + ".tga"), variants[save / kFiles]);
  }
  const auto burstMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start).count();
  SCOPED_TRACE("the burst took " + std::to_string(burstMs) + " ms");
  const RcResult result = watching.Finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  std::map<std::string, int> conversions;
  for (const Event& event : Events()) {
    EXPECT_EQ(event.result, "converted");
    ++conversions[event.source];
  }
  ASSERT_EQ(conversions.size(), static_cast<size_t>(kFiles));
  for (const auto& [source, times] : conversions) EXPECT_EQ(times, 2) << source;
  ExpectOutputsOfAFreshRun();
}

TEST_F(WatchTest, LostChangesAreFoundByLookingAtEverythingAgain) {
  if (!fs::exists(kTexturePlugin)) GTEST_SKIP() << "the texture converter is not part of this build";
  SetUpTextures();
  for (int i = 0; i < 30; ++i) Picture("f" + std::to_string(i) + ".png", 0);
  // A batch of more than 10 paths overflows, as the system's queue does past its size.
  rc.SetEnv("RC_WATCH_BATCH_LIMIT", "10");
  BackgroundRc watching(rc, {"src/", "/p=PC", "/targetroot=out", "/watch=3",
                             "/events=events.jsonl"});
  ASSERT_EQ(WaitForEvents(30).size(), 30u);
  watching.WaitForWatching();
  for (int i = 0; i < 20; ++i) Picture("f" + std::to_string(i) + ".png", 1);
  const RcResult result = watching.Finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(CountLines(Out(result),
                       Msg("Changes were lost (too many at once): looking at every watched file "
                           "again")),
            1)
      << result.out;
  // All thirty looked at once more: the twenty changed converted, the rest found up to date.
  const std::vector<Event> events = Events();
  ASSERT_EQ(events.size(), 60u);
  std::map<std::string, std::string> after;
  for (size_t i = 30; i < events.size(); ++i) after[events[i].source] = events[i].result;
  ASSERT_EQ(after.size(), 30u);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(after["f" + std::to_string(i) + ".png"], i < 20 ? "converted" : "up-to-date") << i;
  }
  ExpectOutputsOfAFreshRun();
}

// The test converter reports a.tst as made from shared/x.txt as well.
// A cube map's faces are read by the conversion of its +X face: saving another face converts
// the cube map again (without a build record too, by the faces the first pass found).
TEST_F(WatchTest, SavingOneFaceConvertsItsCubeMap) {
  if (!fs::exists(kTexturePlugin)) GTEST_SKIP() << "the texture converter is not part of this build";
  fs::copy_file(kTexturePlugin, rc.BinDir() / kTexturePlugin.filename());
  rc.WriteFile(rc.BinDir() / "rc_presets.ini", "[Sky]\nsuffixes=_px\ncube=1\nformat=BC1\n");
  rc.WriteIni("[Common]\npresetcfg=rc_presets.ini\n");
  for (const char* face : {"px", "nx", "py", "ny", "pz", "nz"}) Picture(std::string("sky_") + face + ".png", 0);
  BackgroundRc watching(rc, {"src/", "/p=PC", "/targetroot=out", "/watch=4", "/events=events.jsonl"});
  ASSERT_EQ(WaitForEvents(6).size(), 6u);
  watching.WaitForWatching();
  Picture("sky_nz.png", 1);
  const std::vector<Event> events = WaitForEvents(8);
  const RcResult result = watching.Finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  ASSERT_EQ(events.size(), 8u) << result.out;
  std::map<std::string, std::string> later;
  for (size_t i = 6; i < events.size(); ++i) later[events[i].source] = events[i].result;
  EXPECT_EQ(later, (std::map<std::string, std::string>{{"sky_nz.png", "passed-over"}, {"sky_px.png", "converted"}}));
  ExpectOutputsOfAFreshRun();
}

TEST_F(WatchTest, ADependencyChangedConvertsItsDependentsOnly) {
  SetUpCompileRun("", "record=1\n");
  WriteSources({"a.tst", "b.tst"});
  rc.WriteFile(rc.Root() / "uses.ini", "[a.tst]\nuses=shared/x.txt\n");
  rc.WriteFile(rc.Root() / "shared/x.txt", "one");
  BackgroundRc watching(rc, {"src", "/p=PC", "/targetroot=out", "/watch=3",
                             "/events=events.jsonl", "/test_stats=uses.ini"});
  ASSERT_EQ(WaitForEvents(2).size(), 2u);
  watching.WaitForWatching();
  rc.WriteFile(rc.Root() / "shared/x.txt", "two");
  const std::vector<Event> events = WaitForEvents(3);
  const RcResult result = watching.Finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(SourcesOf(Events()), (std::vector<std::string>{"a.tst", "b.tst", "a.tst"}))
      << result.out;
}

// The report of /summary holds each file's last outcome, and its totals count those.
TEST_F(WatchTest, TheReportsTotalsCountEachFilesLastOutcome) {
  SetUpCompileRun("", "record=1\n");
  WriteSources({"a.tst", "b.tst"});
  rc.WriteFile(rc.Root() / "uses.ini", "[a.tst]\nuses=shared/x.txt\n");
  rc.WriteFile(rc.Root() / "shared/x.txt", "one");
  const std::vector<std::string> args = {"src", "/p=PC", "/targetroot=out", "/test_stats=uses.ini"};
  ASSERT_EQ(rc.Run(args).exitCode, 0);
  std::vector<std::string> watch = args;
  watch.insert(watch.end(), {"/watch=3", "/events=events.jsonl", "/summary=report.json"});
  BackgroundRc watching(rc, watch);
  ASSERT_EQ(WaitForEvents(2).size(), 2u);
  watching.WaitForWatching();
  rc.WriteFile(rc.Root() / "shared/x.txt", "two");
  ASSERT_EQ(WaitForEvents(3).size(), 3u);
  const RcResult result = watching.Finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  const nlohmann::json report = nlohmann::json::parse(ReadFile(rc.Root() / "report.json"));
  std::map<std::string, std::string> outcomes;
  for (const auto& file : report["files"]) {
    outcomes[fs::path(file["source"].get<std::string>()).filename().string()] = file["result"];
  }
  EXPECT_EQ(outcomes, (std::map<std::string, std::string>{{"a.tst", "converted"}, {"b.tst", "up-to-date"}}));
  EXPECT_EQ(report["totals"]["files"], 2);
  EXPECT_EQ(report["totals"]["converted"], 1) << report["totals"];
  EXPECT_EQ(report["totals"]["upToDate"], 1) << report["totals"];
}

TEST_F(WatchTest, ADeletedSourcesOutputGoesWithClean) {
  SetUpCompileRun("", "record=1\n");
  WriteSources({"a.tst", "b.tst"});
  BackgroundRc watching(rc, {"src", "/p=PC", "/targetroot=out", "/watch=2", "/clean",
                             "/events=events.jsonl"});
  ASSERT_EQ(WaitForEvents(2).size(), 2u);
  watching.WaitForWatching();
  fs::remove(Src("b.tst"));
  const RcResult result = watching.Finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_FALSE(fs::exists(rc.Root() / "out/b.out")) << result.out;
  EXPECT_TRUE(fs::exists(rc.Root() / "out/a.out"));
  const std::string output = fs::absolute(rc.Root() / "out/b.out").make_preferred().string();
  const std::string source = fs::absolute(Src("b.tst")).make_preferred().string();
  EXPECT_EQ(CountLines(Out(result), Msg("Deleting " + output + ": its source " + source +
                                        " is gone")),
            1)
      << result.out;
}

// Settings are read once per process: rc runs the same command again, for the time left.
TEST_F(WatchTest, RcIniChangedStartsRcAgain) {
  SetUpCompileRun("", "record=1\n");
  WriteSources({"a.tst"});
  BackgroundRc watching(rc, {"src", "/p=PC", "/targetroot=out", "/watch=4",
                             "/events=events.jsonl"});
  ASSERT_EQ(WaitForEvents(1).size(), 1u);
  watching.WaitForWatching();
  rc.WriteIni(ReadFile(rc.BinDir() / "rc.ini") + "; edited\n");
  // The new process's own pass: nothing changed that a conversion read.
  const std::vector<Event> events = WaitForEvents(2);
  const RcResult result = watching.Finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].result, "up-to-date");
  const std::vector<std::string> out = Out(result);
  EXPECT_EQ(CountLines(out, Msg("rc.ini changed: rc starts again to take it in")), 1) << result.out;
  EXPECT_EQ(CountLines(out, Msg("ZurozidoVavidare Version 1.4.0")), 2) << result.out;
  EXPECT_EQ(CountLines(out, Msg("  '/watch'")), 0) << result.out;
  int ends = 0;
  for (const std::string& line : out) {
    if (line.find("The watch ends after ") != std::string::npos) ++ends;
  }
  EXPECT_EQ(ends, 1) << result.out;
}

#ifndef _WIN32
// A plug-in installed again (Windows keeps a loaded one from being replaced).
TEST_F(WatchTest, APlugInReplacedStartsRcAgain) {
  SetUpCompileRun("", "record=1\n");
  WriteSources({"a.tst"});
  BackgroundRc watching(rc, {"src", "/p=PC", "/targetroot=out", "/watch=3"});
  watching.WaitForWatching();
  const fs::path plugin = rc.BinDir() / "ZurozidoVavidareTestA.dll";
  fs::copy_file(plugin, rc.Root() / "plugin.copy");
  fs::rename(rc.Root() / "plugin.copy", plugin);
  const RcResult result = watching.Finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(CountLines(Out(result), Msg("The plug-in ZurozidoVavidareTestA.dll changed: rc starts "
                                        "again to take it in")),
            1)
      << result.out;
  EXPECT_EQ(CountLines(Out(result), Msg("ZurozidoVavidare Version 1.4.0")), 2) << result.out;
}

// On a terminal the status line tells what the watch does between batches.
TEST_F(WatchTest, TheStatusLineShowsTheFoldersWatched) {
  SetUpCompileRun("", "record=1\n");
  WriteSources({"a.tst", "sub/b.tst"});
  const RcResult result = rc.RunInTerminal({"src", "/p=PC", "/targetroot=out", "/watch=1"});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  // src, src/sub and the folder of rc.
  EXPECT_NE(result.out.find("watching 3 folders"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Watching 3 folders for changes for 1 second "), std::string::npos)
      << result.out;
}

TEST_F(WatchTest, AStopEndsTheWatchLikeARunAndKeepsTheRecord) {
  SetUpCompileRun("", "record=1\n");
  WriteSources({"a.tst"});
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fs::remove_all(rc.Root() / "out");
    fs::remove(rc.Root() / "events.jsonl");
    BackgroundRc watching(rc, {"src", "/p=PC", "/targetroot=out", "/watch",
                               "/events=events.jsonl"});
    ASSERT_EQ(WaitForEvents(1).size(), 1u);
    watching.WaitForWatching();
    // Still watching: a change is converted.
    rc.WriteFile(Src("a.tst"), "changed before " + std::to_string(c.status));
    ASSERT_EQ(WaitForEvents(2).size(), 2u);
  watching.WaitForWatching();
    watching.Signal(c.signal);
    const RcResult result = watching.Finish();
    EXPECT_EQ(result.exitCode, c.status) << result.out;
    EXPECT_EQ(CountLines(Out(result), Msg("Interrupted (exit status " + std::to_string(c.status) +
                                          "); the run ends.")),
              1)
        << result.out;
    EXPECT_GT(fs::file_size(rc.Root() / "out/rc_record.bin"), 16u);
    for (const std::string& name : ListFiles(rc.Root() / "out")) {
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
  }
}
#endif

}  // namespace

namespace {

class EventsTest : public E2eTest {};

// The stream is also there for a run without a watch; the schema documented accepts its lines.
TEST_F(EventsTest, EveryFileFinishedIsALineTheSchemaAccepts) {
  SetUpCompileRun();
  WriteSources({"a.tst", "b.tst", "c.txt"});
  rc.WriteFile(rc.Root() / "events.jsonl", "{\"earlier\": true}\n");
  const RcResult result = rc.Run(
      {"src", "/p=PC", "/targetroot=out", "/events=events.jsonl", "/test_fail=b.tst"});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  const std::vector<std::string> lines = Lines(ReadFile(rc.Root() / "events.jsonl"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "{\"earlier\": true}");  // appended, never replaced
  std::map<std::string, std::string> results;
  for (size_t i = 1; i < lines.size(); ++i) {
    const nlohmann::json event = nlohmann::json::parse(lines[i]);
    results[fs::path(event["source"].get<std::string>()).filename().string()] =
        event["result"].get<std::string>();
  }
  EXPECT_EQ(results, (std::map<std::string, std::string>{
                         {"a.tst", "converted"}, {"b.tst", "failed"}, {"c.txt", "passed-over"}}));
#ifndef _WIN32
  const std::string schema = std::string(RC_SOURCE_DIR) + "/docs/events.schema.json";
  const auto valid = [&](const std::string& line) {
    const fs::path path = rc.Root() / "line.json";
    WriteTextFile(path, line);
    const std::string check =
        "/usr/bin/python3 -c 'import json, sys, jsonschema; "
        "jsonschema.validate(json.load(open(sys.argv[2])), json.load(open(sys.argv[1])))' " +
        ShellQuote(schema) + " " + ShellQuote(path.string()) + " 2>/dev/null";
    return std::system(check.c_str()) == 0;
  };
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(valid(lines[i])) << lines[i];
  nlohmann::json broken = nlohmann::json::parse(lines[1]);
  broken["time"] = "yesterday";
  EXPECT_FALSE(valid(broken.dump()));
#endif
}

}  // namespace
