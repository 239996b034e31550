// The reads a file list keeps: each later use still tells a build record's observer what the
// read would have, and an unregistered key is read (and reported) every time.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/Config.h"
#include "processing/FileListMemo.h"
#include "processing/record/FileRecording.h"

namespace {

struct Registry : IConfigKeyRegistry {
  void VerifyKeyRegistration(const char* key) override { verified.push_back(key); }
  bool IsRegisteredKey(const char* key) override { return registered.count(key) > 0; }
  std::set<std::string> registered = {"overwriteextension"};
  std::vector<std::string> verified;
};

TEST(FileListMemo, AKeptReadIsToldToEachFilesRecordingAsTheReadWould) {
  Registry registry;
  Config config;
  config.SetKeyRegistry(&registry);
  config.SetConfigKey(ePriorityCommandLine, "overwriteextension", "png");
  FileListMemo::Read registered;
  FileListMemo::Read unregistered;
  for (int file = 0; file < 3; ++file) {
    SCOPED_TRACE(file);
    FileRecording recording;
    const ObservedConfig observed(&config, &recording);
    std::string value = "unchanged";
    EXPECT_TRUE(FileListMemo::GetKeyValue(&config, "overwriteextension", registered, value));
    EXPECT_EQ(value, "png");
    value = "unchanged";
    EXPECT_FALSE(FileListMemo::GetKeyValue(&config, "masterfolder", unregistered, value));
    EXPECT_EQ(value, "unchanged");
    const std::vector<RecordedKey> expected = {{"overwriteextension", ePriorityAny, true, "png"},
                                               {"masterfolder", ePriorityAny, false, ""}};
    EXPECT_EQ(recording.TakeKeys(), expected);
  }
  // The registered key was read once; the other one at every use.
  EXPECT_EQ(registry.verified, (std::vector<std::string>{"overwriteextension", "masterfolder",
                                                         "masterfolder", "masterfolder"}));
}

}  // namespace
