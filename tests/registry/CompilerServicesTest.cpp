#include <gtest/gtest.h>

#include "ConsoleCapture.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/ZurozidoVavidare.h"

namespace fs = std::filesystem;

namespace {

class CompilerServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    compiler.Log().SetConsole(console.File());
    // Unique per process and test: test programs run side by side.
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::random_device random;
    root = fs::temp_directory_path() / ("rc-services-" + test + "-" + std::to_string(random()) +
                                        "-" + std::to_string(random()));
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  std::string Console() { return console.Text(); }

  ConsoleCapture console;
  ZurozidoVavidare compiler;
  fs::path root;
};

}  // namespace

TEST_F(CompilerServicesTest, CreateDirectoryPathMakesEveryMissingParent) {
  const std::string target = (root / "out" / "a" / "b").string() + "/";
  compiler.CreateDirectoryPath(target.c_str());
  EXPECT_TRUE(fs::is_directory(root / "out" / "a" / "b"));
  compiler.CreateDirectoryPath(target.c_str());  // exists: nothing to do, nothing logged
  compiler.CreateDirectoryPath("");
  EXPECT_EQ(Console(), "");
}

TEST_F(CompilerServicesTest, CreateDirectoryPathReportsWhatItCannotMake) {
  std::FILE* blocker = std::fopen((root / "file").string().c_str(), "wb");
  ASSERT_NE(blocker, nullptr);
  std::fclose(blocker);
  const std::string target = (root / "file" / "sub").string();
  compiler.CreateDirectoryPath(target.c_str());
  // The parent "file/" cannot be made either; the folder asked for is reported last.
  const std::string console = Console();
  const std::string last = "  Creating directory failed: " + target + "\n";
  ASSERT_GE(console.size(), last.size());
  EXPECT_EQ(console.substr(console.size() - last.size()), last);
  EXPECT_FALSE(fs::exists(root / "file" / "sub"));
}

TEST_F(CompilerServicesTest, FileSizeRecordsRoundUpToKilobytes) {
  std::vector<FileSizeRecord> records;
  ConvertContext context;
  context.fileSizeStatistics = &records;
  compiler.AddFileSizeStatistics(&context, "out/a.dds", 1, 1024, "Diffuse", "64\t64");
  compiler.AddFileSizeStatistics(&context, "out/b.dds", 0, 1025, nullptr, nullptr);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].sourceKB, 1u);
  EXPECT_EQ(records[0].destinationKB, 1u);
  EXPECT_EQ(records[0].preset, "Diffuse");
  EXPECT_EQ(records[0].info, "64\t64");
  EXPECT_EQ(records[1].sourceKB, 0u);
  EXPECT_EQ(records[1].destinationKB, 2u);
  EXPECT_EQ(records[1].preset, "");
  EXPECT_EQ(records[1].destinationPath, "out/b.dds");
}

TEST_F(CompilerServicesTest, VersionIsFileThenProductVersion) {
  compiler.ReadVersionAndFolder();
  const int32_t* version = compiler.GetVersion();
  const int32_t expected[4] = {0, 4, 1, 1};  // 1.1.4.0, least significant part first
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(version[i], expected[i]);
    EXPECT_EQ(version[4 + i], expected[i]);
  }
}

TEST_F(CompilerServicesTest, CreateCfgFileGivesAnOwnedEmptyFile) {
  ICfgFile* file = compiler.CreateCfgFile();
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->GetSectionName(0), "");
  EXPECT_EQ(file->GetSectionName(1), nullptr);
  file->Release();
}

TEST_F(CompilerServicesTest, ConcurrentServiceCallsCorruptNothing) {
  compiler.Stats().Enable(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string name = "key" + std::to_string(t) + "_" + std::to_string(i);
        compiler.RegisterKey(name.c_str(), "help");
        compiler.AddDependency(name.c_str(), "shared.tga");
        compiler.AddStatisticsEntry(name.c_str(), "a", "b");
        compiler.Keys().VerifyKeyRegistration(name.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(compiler.Keys().Help().size(), 8u * 200u);
  EXPECT_EQ(Console(), "");  // every key read was registered first
}

namespace {

// A converter that calls back into the registry from inside the registry's calls into it.
class ReentrantConvertor : public IConvertor {
 public:
  explicit ReentrantConvertor(IZurozidoVavidare& compiler) : compiler(compiler) {}
  void Release() override {
    ++releases;
    compiler.UnregisterConvertors();  // finds the registry empty
  }
  void Init(IConfig*, IRCLog*, const char*) override {}
  void DeInit() override {}
  ICompiler* CreateCompiler() override { return nullptr; }
  bool SupportsMultiThreading() override { return true; }
  int GetNumPlatforms() override { return 1; }
  PlatformIndex GetPlatform(int) override { return ePlatformPC; }
  int GetNumExt() override { return 1; }
  const char* GetExt(int) override { return "tst"; }
  uint32_t GetTimestamp() override { return 0; }

  IZurozidoVavidare& compiler;
  int releases = 0;
};

}  // namespace

TEST_F(CompilerServicesTest, ConvertorsMayCallTheRegistryFromInsideItsCalls) {
  ReentrantConvertor convertor(compiler);
  compiler.RegisterConvertor(&convertor);
  EXPECT_EQ(compiler.Extensions().FindConvertor(ePlatformPC, "tst"), &convertor);
  compiler.UnregisterConvertors();
  EXPECT_EQ(convertor.releases, 1);
  EXPECT_EQ(compiler.Extensions().FindConvertor(ePlatformPC, "tst"), nullptr);
}
