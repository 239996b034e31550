// The build record and the target root it lives in, run as a user runs rc: a record that
// cannot be locked, and what /clean may delete.
#include "E2eTest.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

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

}  // namespace
