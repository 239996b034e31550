// Every file that fails says why, in the console, the errors log and the run's report: a source
// listed by its folder that cannot be read, a converter that reports success without its
// output, memory running out. The other files are converted and the status is 1.
#include <functional>

#include <nlohmann/json.hpp>

#include "E2eTest.h"

namespace fs = std::filesystem;

namespace {

class FailureReasonsTest : public E2eTest {};

#ifdef _WIN32
// A Windows plug-in allocates with a C++ runtime of its own: the size it asked for is not told.
const std::string kNeeds;
#else
const std::string kNeeds = " (needs about 16777216 MB)";
#endif

TEST_F(FailureReasonsTest, EachFailureHasItsReasonInTheLogsAndTheReport) {
  SetUpCompileRun();
  const std::string b = NativePath("src/b.tst");
  const struct {
    const char* name;
    std::function<void()> plant;  // makes src/b.tst what the case needs
    std::vector<std::string> options;
    std::string error;  // the text of the one error, without "E: "
  } cases[] = {
#ifndef _WIN32
      {"a symbolic link to nothing", [&] { fs::create_symlink("nowhere.tst", Src("b.tst")); }, {},
       "Cannot read " + b + ": it is a symbolic link that leads to no file (No such file or "
       "directory); it is not converted"},
      {"a loop of symbolic links", [&] { fs::create_symlink("b.tst", Src("b.tst")); }, {},
       "Cannot read " + b + ": it is a symbolic link that leads to no file (Too many levels of "
       "symbolic links); it is not converted"},
#endif
      {"success without an output", [&] { rc.WriteFile("src/b.tst", "source of b\n"); },
       {"/test_no_output=b.tst"},
       "convertor for tst: Process reported success but wrote no " + NativePath("out/b.out") +
           "; the file is not converted (" + b + ")"},
      // 16 TiB asked for: on one thread, and on a worker and then alone on the retry.
      {"out of memory", [&] { rc.WriteFile("src/b.tst", "source of b\n"); },
       {"/test_oom_bytes=b.tst"}, "not enough memory to convert " + b + kNeeds},
      {"out of memory twice", [&] { rc.WriteFile("src/b.tst", "source of b\n"); },
       {"/test_oom_bytes=b.tst", "/threads=2"}, "not enough memory to convert " + b + kNeeds},
  };
  // The sanitizers' heaps would end the process on a request that size instead of failing it.
  rc.SetEnv("ASAN_OPTIONS", "allocator_may_return_null=1:detect_leaks=0");
  rc.SetEnv("TSAN_OPTIONS", "allocator_may_return_null=1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Src());
    fs::remove_all(rc.Root() / "out");
    WriteSources({"a.tst"});
    c.plant();
    std::vector<std::string> args = {"src", "/p=PC", "/targetroot=out", "/summary=report.json"};
    Append(args, c.options);

    const RcResult result = rc.Run(args);

    EXPECT_EQ(1, CountLines(Out(result), "E: " + c.error)) << result.out;
    EXPECT_EQ(1, result.exitCode);
    EXPECT_TRUE(fs::exists(rc.Root() / "out/a.out"));
    EXPECT_FALSE(fs::exists(rc.Root() / "out/b.out"));
    EXPECT_EQ(1, CountLines(Out(result), Msg("   " + b)));
    EXPECT_NE(std::string::npos, ReadFile(rc.BinDir() / "rc_log_errors.log").find("  " + c.error))
        << "not in the errors log";
    const nlohmann::json report = nlohmann::json::parse(ReadFile(rc.Root() / "report.json"));
    bool reported = false;
    for (const nlohmann::json& file : report["files"]) {
      if (file["source"] != b) continue;
      reported = true;
      EXPECT_EQ("failed", file["result"]);
      EXPECT_EQ(nlohmann::json::array({c.error}), file["errors"]) << file.dump();
    }
    EXPECT_TRUE(reported) << report.dump(2);
  }
}

}  // namespace
