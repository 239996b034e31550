#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cache/ConversionCache.h"
#include "cache/Manifest.h"
#include "cache/Sha256.h"

namespace fs = std::filesystem;

namespace {

// A log that keeps the warnings it is given.
struct RecordingLog : IRCLog {
  std::vector<std::string> warnings;
  void LogV(int type, const char* format, va_list args) override {
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    if (type == eWarning) warnings.push_back(text);
  }
  void Reserved18(intptr_t) override {}
  void Reserved19(intptr_t) override {}
  void LogLine(int, const char*) override {}
};

// A store in memory whose answers a test can spoil.
struct MemoryStore : CacheStore {
  std::map<std::string, std::string>& objects;
  bool down = false;
  bool readOnly = false;
  int puts = 0;
  explicit MemoryStore(std::map<std::string, std::string>& objects) : objects(objects) {}
  StoreResult Get(const std::string& name, std::string& bytes, std::string& why) override {
    if (down) {
      why = "down";
      return StoreResult::Fault;
    }
    auto found = objects.find(name);
    if (found == objects.end()) return StoreResult::Missing;
    bytes = found->second;
    return StoreResult::Ok;
  }
  StoreResult Put(const std::string& name, const std::string& bytes, std::string& why) override {
    ++puts;
    if (down || readOnly) {
      why = "refused";
      return StoreResult::Fault;
    }
    objects[name] = bytes;
    return StoreResult::Ok;
  }
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class ConversionCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("rc-cache-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "made");
    fs::create_directories(root / "fetched");
  }
  void TearDown() override { fs::remove_all(root); }

  std::string Root(const char* name) { return (root / name).string() + "/"; }

  // Stores "sub/a.dds" made in made/ under key "k".
  void StoreOne(ConversionCache& cache) {
    WriteAll(root / "made" / "sub" / "a.dds", kOutput);
    Manifest manifest;
    manifest.presetSection = "UI";
    manifest.presetHash = Sha256Hex("ui");
    manifest.outputs.push_back({"sub/a.dds", 0, {}});
    manifest.records.push_back({3, 2, "UI", "64\t64\tno alpha"});
    cache.Store("k", Root("made"), manifest);
  }

  static constexpr const char* kOutput = "DDS output bytes";
  fs::path root;
  RecordingLog log;
  std::map<std::string, std::string> objects;
};

const auto kAlwaysValid = [](const Manifest&) { return true; };

TEST(Sha256, MatchesThePublishedValues) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Manifest, RoundTripsAndRefusesWhatIsNotAWholeSafeManifest) {
  Manifest manifest;
  manifest.presetSection = "Diffuse";
  manifest.presetHash = Sha256Hex("x");
  manifest.outputs.push_back({"a b/c\nd.dds", 12, Sha256Hex("12 bytes....")});
  manifest.records.push_back({5, 3, "Diffuse", "info\twith\ttabs\nand a line"});
  manifest.dependencies.push_back({'o', 's', "", ""});
  manifest.dependencies.push_back({'o', 'p', "", "shared/palette.act"});
  const std::string text = WriteManifest(manifest);
  Manifest back;
  ASSERT_TRUE(ReadManifest(text, back));
  EXPECT_EQ(back.presetSection, "Diffuse");
  EXPECT_EQ(back.presetHash, manifest.presetHash);
  ASSERT_EQ(back.outputs.size(), 1u);
  EXPECT_EQ(back.outputs[0].name, "a b/c\nd.dds");
  EXPECT_EQ(back.outputs[0].size, 12u);
  ASSERT_EQ(back.records.size(), 1u);
  EXPECT_EQ(back.records[0].info, "info\twith\ttabs\nand a line");
  ASSERT_EQ(back.dependencies.size(), 2u);
  EXPECT_EQ(back.dependencies[0].userKind, 'o');
  EXPECT_EQ(back.dependencies[0].usedKind, 's');
  EXPECT_EQ(back.dependencies[1].used, "shared/palette.act");

  auto withName = [&](const std::string& name) {
    Manifest other = manifest;
    other.outputs[0].name = name;
    return WriteManifest(other);
  };
  const struct {
    const char* what;
    std::string text;
  } refused[] = {
      {"empty", ""},
      {"torn", text.substr(0, text.size() - 4)},
      {"cut in a name", text.substr(0, text.find("a b/") + 2)},
      {"trailing bytes", text + "x"},
      {"other version", "rc-cache-manifest 2" + text.substr(text.find('\n'))},
      {"absolute name", withName("/etc/passwd")},
      {"parent folder", withName("../x.dds")},
      {"inner parent", withName("a/../../x.dds")},
      {"drive", withName("C:x.dds")},
      {"back-slash", withName("a\\x.dds")},
      {"huge length", "rc-cache-manifest 1\npreset " + Sha256Hex("x") + " 99999999999\n"},
      {"unknown role", [&] {
         std::string bad = text;
         bad.replace(bad.find("dependency o s"), 14, "dependency o x");
         return bad;
       }()},
      {"bad hash", "rc-cache-manifest 1\npreset nothex 0\n\noutput 1 xyz 1\na\nend\n"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(ReadManifest(row.text, back));
  }
}

TEST_F(ConversionCacheTest, AHitWritesTheCheckedBytesAndTheRecords) {
  auto store = std::make_unique<MemoryStore>(objects);
  ConversionCache cache(std::move(store), "mem", RealDisk(), log);
  StoreOne(cache);
  EXPECT_EQ(objects.count("cas/" + Sha256Hex(kOutput)), 1u);
  ASSERT_EQ(objects.count("ac/k"), 1u);

  Manifest got;
  EXPECT_FALSE(cache.Fetch("other", Root("fetched"), kAlwaysValid, got));
  fs::create_directories(root / "fetched" / "sub");
  ASSERT_TRUE(cache.Fetch("k", Root("fetched"), kAlwaysValid, got));
  EXPECT_EQ(ReadAll(root / "fetched" / "sub" / "a.dds"), kOutput);
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.records[0].preset, "UI");
  EXPECT_TRUE(log.warnings.empty());
  EXPECT_TRUE(cache.Working());
}

TEST_F(ConversionCacheTest, OtherPresetsAreAMissWithoutWarning) {
  ConversionCache cache(std::make_unique<MemoryStore>(objects), "mem", RealDisk(), log);
  StoreOne(cache);
  Manifest got;
  fs::create_directories(root / "fetched" / "sub");
  EXPECT_FALSE(cache.Fetch("k", Root("fetched"), [](const Manifest&) { return false; }, got));
  EXPECT_FALSE(fs::exists(root / "fetched" / "sub" / "a.dds"));
  EXPECT_TRUE(log.warnings.empty());
}

TEST_F(ConversionCacheTest, FaultsWriteNothingAndWarnOnce) {
  struct Row {
    const char* what;
    void (*spoil)(std::map<std::string, std::string>&, MemoryStore&);
    bool stillWorking;  // corrupt data costs its file only; a failing store the rest of the run
  };
  const Row rows[] = {
      {"flipped object", [](auto& o, auto&) { o["cas/" + Sha256Hex(kOutput)][0] ^= 1; }, true},
      {"short object", [](auto& o, auto&) { o["cas/" + Sha256Hex(kOutput)].pop_back(); }, true},
      {"missing object", [](auto& o, auto&) { o.erase("cas/" + Sha256Hex(kOutput)); }, true},
      {"torn manifest", [](auto& o, auto&) { o["ac/k"].resize(20); }, true},
      {"store down", [](auto&, MemoryStore& s) { s.down = true; }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    objects.clear();
    log.warnings.clear();
    fs::remove_all(root / "fetched");
    fs::create_directories(root / "fetched" / "sub");
    auto owned = std::make_unique<MemoryStore>(objects);
    MemoryStore& store = *owned;
    ConversionCache cache(std::move(owned), "mem", RealDisk(), log);
    StoreOne(cache);
    row.spoil(objects, store);
    Manifest got;
    EXPECT_FALSE(cache.Fetch("k", Root("fetched"), kAlwaysValid, got));
    EXPECT_FALSE(cache.Fetch("k", Root("fetched"), kAlwaysValid, got));
    EXPECT_FALSE(fs::exists(root / "fetched" / "sub" / "a.dds"));
    EXPECT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(cache.Working(), row.stillWorking);
  }
}

TEST_F(ConversionCacheTest, ARefusedWriteStopsStoringAndWarnsOnce) {
  auto owned = std::make_unique<MemoryStore>(objects);
  MemoryStore& store = *owned;
  store.readOnly = true;
  ConversionCache cache(std::move(owned), "mem", RealDisk(), log);
  StoreOne(cache);
  StoreOne(cache);
  EXPECT_EQ(store.puts, 1);  // not asked again in the run
  EXPECT_EQ(log.warnings.size(), 1u);
  EXPECT_FALSE(cache.Working());
  EXPECT_TRUE(objects.empty());
}

}  // namespace
