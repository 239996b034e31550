#include "plugins/ConverterIdentity.h"

#include <gtest/gtest.h>

#include <string>

#include "MemoryDisk.h"

namespace {

constexpr const char* kFolder = "/opt/rc/";
constexpr const char* kPlugin = "ZurozidoVavidareTexture.dll";
constexpr const char* kHost = "/opt/rc/rc";

ConverterIdentity Identify(MemoryDisk& disk, ContentHashes& hashes) {
  ConverterIdentity identity = IdentifyPluginFile(disk, kFolder, kPlugin);
  identity.timestamp = 7;
  return WithContent(identity, disk, kFolder, kHost, hashes);
}

TEST(ConverterIdentity, IsTheContentOfThePlugInAndTheHostNotTheirTimes) {
  const std::string plugin = std::string(kFolder) + kPlugin;
  const struct {
    const char* change;
    void (*apply)(MemoryDisk&, const std::string& plugin);
    bool same;
  } rows[] = {
      {"nothing", [](MemoryDisk&, const std::string&) {}, true},
      {"the plug-in copied anew (a new time)",
       [](MemoryDisk& disk, const std::string& path) {
         disk.Tick();
         disk.AddFileWithContent(path, "plug-in code");
       },
       true},
      {"the host copied anew",
       [](MemoryDisk& disk, const std::string&) {
         disk.Tick();
         disk.AddFileWithContent(kHost, "host code");
       },
       true},
      {"one byte of the plug-in",
       [](MemoryDisk& disk, const std::string& path) { disk.AddFileWithContent(path, "plug-in codE"); },
       false},
      {"the plug-in longer",
       [](MemoryDisk& disk, const std::string& path) { disk.AddFileWithContent(path, "plug-in code!"); },
       false},
      {"another host",
       [](MemoryDisk& disk, const std::string&) {
         disk.Tick();
         disk.AddFileWithContent(kHost, "host code 2");
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.change);
    MemoryDisk disk;
    disk.AddFileWithContent(plugin, "plug-in code");
    disk.AddFileWithContent(kHost, "host code");
    ContentHashes before;
    const ConverterIdentity was = Identify(disk, before);
    EXPECT_NE(was.contentHash, 0u);
    disk.Tick();
    row.apply(disk, plugin);
    ContentHashes after;  // another run
    EXPECT_EQ(Identify(disk, after) == was, row.same);
  }
}

TEST(ConverterIdentity, ARunReadsEachFileOnceForItsIdentity) {
  // The same size and time: the hash known from the first look stands, the bytes are not read
  // again (they changed behind the file's back here to show it).
  MemoryDisk disk;
  disk.AddFileWithContent("/opt/rc/a.dll", "aaaa");
  ContentHashes hashes;
  uint64_t first = 0;
  ASSERT_TRUE(hashes.HashOf(disk, "/opt/rc/a.dll", first));
  const uint32_t time = disk.Tick() - 1;
  disk.AddFileWithContent("/opt/rc/a.dll", "bbbb");
  disk.SetTimestamp("/opt/rc/a.dll", time);
  uint64_t second = 0;
  ASSERT_TRUE(hashes.HashOf(disk, "/opt/rc/a.dll", second));
  EXPECT_EQ(second, first);
  // A new time is another file identity: hashed anew.
  disk.SetTimestamp("/opt/rc/a.dll", time + 5);
  ASSERT_TRUE(hashes.HashOf(disk, "/opt/rc/a.dll", second));
  EXPECT_NE(second, first);
  EXPECT_FALSE(hashes.HashOf(disk, "/opt/rc/missing.dll", second));
}

}  // namespace
