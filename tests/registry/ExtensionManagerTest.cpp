#include "plugins/ExtensionManager.h"

#include <gtest/gtest.h>

#include "ConsoleCapture.h"

#include <cstdio>
#include <string>
#include <vector>

#include "driver/ZurozidoVavidare.h"

namespace {

class FakeConvertor : public IConvertor {
 public:
  FakeConvertor(std::vector<const char*> extensions, std::vector<int> platforms)
      : extensions(std::move(extensions)), platforms(std::move(platforms)) {}
  void Release() override { ++releases; }
  void Init(IConfig*, IRCLog*, const char*) override {}
  void DeInit() override {}
  ICompiler* CreateCompiler() override { return nullptr; }
  bool SupportsMultiThreading() override { return false; }
  int GetNumPlatforms() override { return static_cast<int>(platforms.size()); }
  PlatformIndex GetPlatform(int index) override {
    return static_cast<PlatformIndex>(platforms[index]);
  }
  int GetNumExt() override { return static_cast<int>(extensions.size()); }
  const char* GetExt(int index) override { return extensions[index]; }
  uint32_t GetTimestamp() override {
    ++timestampReads;
    return 0;
  }

  std::vector<const char*> extensions;
  std::vector<int> platforms;
  int releases = 0;
  int timestampReads = 0;
};

class ExtensionManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    compiler.Log().SetConsole(console.File());
  }
  std::string Console() { return console.Text(); }

  ConsoleCapture console;
  ZurozidoVavidare compiler;
  // Tests end it themselves, before their converters (locals) go away.
  ExtensionManager registry;
};

}  // namespace

TEST_F(ExtensionManagerTest, FirstRegistrationWinsAndEveryConvertorIsReleased) {
  FakeConvertor first({"tga"}, {1});
  FakeConvertor second({"TGA"}, {1});
  registry.RegisterConvertor(&first, &compiler);
  registry.RegisterConvertor(&second, &compiler);
  EXPECT_EQ(registry.FindConvertor(1, "tga"), &first);
  EXPECT_EQ(registry.FindConvertor(1, "TGA"), &first);
  registry.UnregisterAll();
  EXPECT_EQ(first.releases, 1);
  EXPECT_EQ(second.releases, 1);
  EXPECT_EQ(registry.FindConvertor(1, "tga"), nullptr);
}

TEST_F(ExtensionManagerTest, ListsExtensionsOnceAndServesEveryPlatformNamed) {
  FakeConvertor convertor({"dds", "tif"}, {1, 2});
  registry.RegisterConvertor(&convertor, &compiler);
  EXPECT_EQ(Console(), "      Registered convertor for dds, tif\n");
  EXPECT_EQ(convertor.timestampReads, 1);
  for (int platform : {1, 2}) {
    for (const char* extension : {"dds", "tif"}) {
      SCOPED_TRACE(std::to_string(platform) + extension);
      EXPECT_EQ(registry.FindConvertor(platform, extension), &convertor);
    }
  }
  EXPECT_EQ(registry.FindConvertor(3, "dds"), nullptr);
  EXPECT_EQ(registry.FindConvertor(1, "tga"), nullptr);
  EXPECT_EQ(registry.FindConvertor(7, "dds"), nullptr);
  registry.UnregisterAll();
}

TEST_F(ExtensionManagerTest, ConvertorWithoutExtensionsIsStillReleased) {
  FakeConvertor convertor({}, {1});
  registry.RegisterConvertor(&convertor, &compiler);
  EXPECT_EQ(Console(), "      Registered convertor for \n");
  registry.UnregisterAll();
  registry.UnregisterAll();
  EXPECT_EQ(convertor.releases, 1);
}

TEST_F(ExtensionManagerTest, ConvertorRegisteredTwiceIsReleasedOnce) {
  FakeConvertor convertor({"tst"}, {1});
  registry.RegisterConvertor(&convertor, &compiler);
  registry.RegisterConvertor(&convertor, &compiler);
  registry.UnregisterAll();
  EXPECT_EQ(convertor.releases, 1);
}

TEST_F(ExtensionManagerTest, PlatformOutsideTheTablesIsSkippedWithWarning) {
  FakeConvertor convertor({"a", "b"}, {1, 5, -1});
  registry.RegisterConvertor(&convertor, &compiler);
  EXPECT_EQ(registry.FindConvertor(1, "a"), &convertor);
  const std::string console = Console();
  EXPECT_NE(console.find("W: Convertor for a, b names unknown platform 5"), std::string::npos);
  EXPECT_NE(console.find("W: Convertor for a, b names unknown platform -1"), std::string::npos);
  registry.UnregisterAll();
  EXPECT_EQ(convertor.releases, 1);
}
