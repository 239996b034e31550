#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cache/ConversionCache.h"
#include "cache/FolderStore.h"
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
  int gets = 0;
  std::map<std::string, uint64_t> limits;  // the ceiling each read was given
  explicit MemoryStore(std::map<std::string, std::string>& objects) : objects(objects) {}
  StoreResult Get(const std::string& name, uint64_t limit, std::string& bytes,
                  std::string& why) override {
    ++gets;
    limits[name] = limit;
    if (down) {
      why = "down";
      return StoreResult::Fault;
    }
    auto found = objects.find(name);
    if (found == objects.end()) return StoreResult::Missing;
    if (found->second.size() > limit) {
      why = "too long";
      return StoreResult::Corrupt;
    }
    bytes = found->second;
    return StoreResult::Ok;
  }
  StoreResult Put(const std::string& name, const std::string& bytes, std::string& why) override {
    ++puts;
    if (down) {
      why = "down";
      return StoreResult::Fault;
    }
    if (readOnly) {
      why = "HTTP status 403";
      return StoreResult::Refused;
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

  // Stores "sub/a.dds" made in made/ under kKey.
  void StoreOne(ConversionCache& cache, uint64_t convertMicroseconds = 0) {
    WriteAll(root / "made" / "sub" / "a.dds", kOutput);
    Manifest manifest;
    manifest.presetSection = "UI";
    manifest.presetHash = Sha256Hex("ui");
    manifest.convertMicroseconds = convertMicroseconds;
    manifest.outputs.push_back({"sub/a.dds", 0, {}});
    manifest.records.push_back({3, 2, "UI", "64\t64\tno alpha"});
    cache.Store(kKey, Root("made"), manifest);
  }

  CacheAnswer FetchOne(ConversionCache& cache, const std::string& key = kKey,
                       const std::string& output = "sub/a.dds") {
    fs::create_directories(root / "fetched" / "sub");
    Manifest got;
    double seconds = 0;
    return cache.Fetch(key, Root("fetched"), {output}, kAlwaysValid, got, seconds);
  }

  static constexpr const char* kOutput = "DDS output bytes";
  static inline const std::string kKey = std::string(64, 'a');
  static inline const std::function<bool(const Manifest&)> kAlwaysValid =
      [](const Manifest&) { return true; };
  fs::path root;
  RecordingLog log;
  std::map<std::string, std::string> objects;
};

TEST(Sha256, MatchesThePublishedValues) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Manifest, RoundTripsAndRefusesWhatIsNotAWholeSafeManifest) {
  Manifest manifest;
  manifest.key = Sha256Hex("key");
  manifest.presetSection = "Diffuse";
  manifest.convertMicroseconds = 1234;
  manifest.presetHash = Sha256Hex("x");
  manifest.outputs.push_back({"a b/c\nd.dds", 12, Sha256Hex("12 bytes....")});
  manifest.records.push_back({5, 3, "Diffuse", "info\twith\ttabs\nand a line"});
  manifest.dependencies.push_back({'o', 's', "", ""});
  manifest.dependencies.push_back({'o', 'p', "", "shared/palette.act"});
  const std::string text = WriteManifest(manifest);
  Manifest back;
  ASSERT_TRUE(ReadManifest(text, back));
  EXPECT_EQ(back.key, manifest.key);
  EXPECT_EQ(back.convertMicroseconds, 1234u);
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
  auto withSize = [&](uint64_t size) {
    Manifest other = manifest;
    other.outputs[0].size = size;
    return WriteManifest(other);
  };
  Manifest keyless = manifest;
  keyless.key.clear();
  const struct {
    const char* what;
    std::string text;
  } refused[] = {
      {"empty", ""},
      {"torn", text.substr(0, text.size() - 4)},
      {"cut in a name", text.substr(0, text.find("a b/") + 2)},
      {"trailing bytes", text + "x"},
      {"other version", "rc-cache-manifest 1" + text.substr(text.find('\n'))},
      {"no key", WriteManifest(keyless)},
      {"output over the largest shared", withSize(kLargestCachedOutput + 1)},
      {"negative size", withSize(0).replace(withSize(0).find("output 0"), 8, "output -1")},
      {"absolute name", withName("/etc/passwd")},
      {"parent folder", withName("../x.dds")},
      {"inner parent", withName("a/../../x.dds")},
      {"drive", withName("C:x.dds")},
      {"back-slash", withName("a\\x.dds")},
      {"huge length", "rc-cache-manifest 2\npreset " + Sha256Hex("x") + " 99999999999\n"},
      {"unknown role", [&] {
         std::string bad = text;
         bad.replace(bad.find("dependency o s"), 14, "dependency o x");
         return bad;
       }()},
      {"bad hash", "rc-cache-manifest 2\npreset nothex 0\n\noutput 1 xyz 1\na\nend\n"},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.what);
    EXPECT_FALSE(ReadManifest(row.text, back));
  }
  EXPECT_TRUE(ReadManifest(withSize(kLargestCachedOutput), back));
}

TEST_F(ConversionCacheTest, AHitWritesTheCheckedBytesAndTheRecords) {
  auto owned = std::make_unique<MemoryStore>(objects);
  MemoryStore& store = *owned;
  ConversionCache cache(std::move(owned), "mem", RealDisk(), log);
  StoreOne(cache);
  EXPECT_EQ(objects.count("cas/" + Sha256Hex(kOutput)), 1u);
  ASSERT_EQ(objects.count("ac/" + kKey), 1u);

  EXPECT_EQ(FetchOne(cache, std::string(64, 'b')), CacheAnswer::Miss);
  fs::create_directories(root / "fetched" / "sub");
  Manifest got;
  double seconds = -1;
  ASSERT_EQ(cache.Fetch(kKey, Root("fetched"), {"sub/a.dds"}, kAlwaysValid, got, seconds),
            CacheAnswer::Hit);
  EXPECT_GE(seconds, 0);
  EXPECT_EQ(ReadAll(root / "fetched" / "sub" / "a.dds"), kOutput);
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(got.records[0].preset, "UI");
  EXPECT_TRUE(log.warnings.empty());
  EXPECT_TRUE(cache.Working());
  // Every read has a ceiling: a manifest a few kilobytes, an object the size its manifest states.
  EXPECT_EQ(store.limits.at("ac/" + kKey), kManifestLimit);
  EXPECT_EQ(store.limits.at("cas/" + Sha256Hex(kOutput)), std::string(kOutput).size());
  const CacheCounts counts = cache.Counts();
  EXPECT_EQ(counts.hits, 1u);
  EXPECT_EQ(counts.misses, 1u);
  EXPECT_EQ(counts.errors, 0u);
  EXPECT_EQ(counts.storedBytes, objects["ac/" + kKey].size() + std::string(kOutput).size());
  EXPECT_EQ(counts.fetchedBytes, counts.storedBytes);
}

TEST_F(ConversionCacheTest, OtherPresetsAreAMissWithoutWarning) {
  ConversionCache cache(std::make_unique<MemoryStore>(objects), "mem", RealDisk(), log);
  StoreOne(cache);
  Manifest got;
  double seconds = 0;
  fs::create_directories(root / "fetched" / "sub");
  EXPECT_EQ(cache.Fetch(kKey, Root("fetched"), {"sub/a.dds"},
                        [](const Manifest&) { return false; }, got, seconds),
            CacheAnswer::Miss);
  EXPECT_FALSE(fs::exists(root / "fetched" / "sub" / "a.dds"));
  EXPECT_TRUE(log.warnings.empty());
}

TEST_F(ConversionCacheTest, FaultsWriteNothingAndWarnOnce) {
  struct Row {
    const char* what;
    void (*spoil)(std::map<std::string, std::string>&, MemoryStore&);
    bool stillWorking;  // corrupt data costs its file only; a failing store the rest of the run
    const char* output = "sub/a.dds";  // the output the fetching conversion makes
  };
  const std::string object = "cas/" + Sha256Hex(kOutput);
  const Row rows[] = {
      {"flipped object", [](auto& o, auto&) { o["cas/" + Sha256Hex(kOutput)][0] ^= 1; }, true},
      {"short object", [](auto& o, auto&) { o["cas/" + Sha256Hex(kOutput)].pop_back(); }, true},
      {"object over its stated size", [](auto& o, auto&) { o["cas/" + Sha256Hex(kOutput)] += "x"; },
       true},
      {"missing object", [](auto& o, auto&) { o.erase("cas/" + Sha256Hex(kOutput)); }, true},
      {"torn manifest", [](auto& o, auto&) { o["ac/" + kKey].resize(20); }, true},
      {"manifest over its ceiling",
       [](auto& o, auto&) { o["ac/" + kKey] += std::string(kManifestLimit, 'x'); }, true},
      {"manifest of another key",
       [](auto& o, auto&) { o["ac/" + kKey] = o["ac/" + kKey].replace(24, 64, std::string(64, 'c')); },
       true},
      {"manifest names another output", [](auto&, auto&) {}, true, "sub/b.dds"},
      {"store down", [](auto&, MemoryStore& s) { s.down = true; }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    objects.clear();
    log.warnings.clear();
    fs::remove_all(root / "fetched");
    auto owned = std::make_unique<MemoryStore>(objects);
    MemoryStore& store = *owned;
    ConversionCache cache(std::move(owned), "mem", RealDisk(), log);
    StoreOne(cache);
    row.spoil(objects, store);
    EXPECT_EQ(FetchOne(cache, kKey, row.output), CacheAnswer::Fault);
    EXPECT_NE(FetchOne(cache, kKey, row.output), CacheAnswer::Hit);
    EXPECT_FALSE(fs::exists(root / "fetched" / "sub" / "a.dds"));
    EXPECT_FALSE(fs::exists(root / "fetched" / "sub" / "b.dds"));
    EXPECT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(cache.Working(), row.stillWorking);
  }
}

TEST_F(ConversionCacheTest, ARefusedWriteLeavesTheCacheReadOnly) {
  auto owned = std::make_unique<MemoryStore>(objects);
  MemoryStore& store = *owned;
  {
    ConversionCache filling(std::make_unique<MemoryStore>(objects), "mem", RealDisk(), log);
    StoreOne(filling);
  }
  store.readOnly = true;
  ConversionCache cache(std::move(owned), "mem", RealDisk(), log);
  StoreOne(cache);
  StoreOne(cache);
  EXPECT_EQ(store.puts, 1);  // not asked again in the run
  ASSERT_EQ(log.warnings.size(), 1u);
  EXPECT_NE(log.warnings[0].find("refuses writes (HTTP status 403)"), std::string::npos);
  EXPECT_TRUE(cache.Readable());
  EXPECT_FALSE(cache.Writable());
  EXPECT_EQ(FetchOne(cache), CacheAnswer::Hit);  // hits stay
}

TEST_F(ConversionCacheTest, ModesReadOrWriteOnly) {
  const struct {
    CacheMode mode;
    int puts;
    int gets;
  } rows[] = {{CacheMode::ReadWrite, 2, 2}, {CacheMode::Read, 0, 1}, {CacheMode::Write, 2, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    objects.clear();
    auto owned = std::make_unique<MemoryStore>(objects);
    MemoryStore& store = *owned;
    ConversionCache cache(std::move(owned), "mem", RealDisk(), log, row.mode);
    StoreOne(cache);
    const CacheAnswer answer = FetchOne(cache);
    EXPECT_EQ(store.puts, row.puts);
    EXPECT_EQ(store.gets, row.gets);
    EXPECT_EQ(answer, row.mode == CacheMode::ReadWrite ? CacheAnswer::Hit : CacheAnswer::Miss);
  }
  EXPECT_TRUE(log.warnings.empty());
}

TEST(CacheHealth, GivesUpWhenAFewBadAnswersOutnumberTheGoodOnes) {
  const struct {
    const char* answers;  // g: good, b: bad
    int givenUpAt;        // the answer (from 1) at which the cache is given up; 0: never
  } rows[] = {
      {"bbbbb", 3},     {"gbbb", 4},      {"bgbgbgbg", 5}, {"ggggbbbbb", 9},
      {"ggbbbbbb", 5},  {"gggggbbbb", 0}, {"gbgbgg", 0},   {"ggggggggggbb", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answers);
    CacheHealth health;
    int givenUpAt = 0;
    for (int i = 0; row.answers[i] != '\0'; ++i) {
      if (health.Note(row.answers[i] == 'b')) {
        EXPECT_EQ(givenUpAt, 0) << "given up twice";
        givenUpAt = i + 1;
      }
    }
    EXPECT_EQ(givenUpAt, row.givenUpAt);
  }
  EXPECT_FALSE(CacheHealth::Slow(0.2, 0.001));  // a network's milliseconds are never slow
  EXPECT_TRUE(CacheHealth::Slow(5, 0.02));
  EXPECT_FALSE(CacheHealth::Slow(5, 30));
}

TEST_F(ConversionCacheTest, JunkOrSlowAnswersGiveTheCacheUpWithOneWarning) {
  // Every answer corrupt: the first warns of corrupt data, the third gives the cache up.
  auto owned = std::make_unique<MemoryStore>(objects);
  MemoryStore& store = *owned;
  ConversionCache junk(std::move(owned), "mem", RealDisk(), log);
  StoreOne(junk);
  objects["ac/" + kKey] = "junk";
  for (int i = 0; i < 6; ++i) FetchOne(junk);
  EXPECT_EQ(store.gets, 3);
  EXPECT_FALSE(junk.Working());
  ASSERT_EQ(log.warnings.size(), 2u);
  EXPECT_NE(log.warnings[0].find("holds corrupt data"), std::string::npos);
  EXPECT_NE(log.warnings[1].find("not used for the rest of the run (3 of its 3 answers were "
                                 "corrupt or slower than converting"),
            std::string::npos);

  // Look-ups that take longer than the conversions after them.
  log.warnings.clear();
  objects.clear();
  ConversionCache slow(std::make_unique<MemoryStore>(objects), "mem", RealDisk(), log);
  for (int i = 0; i < 3; ++i) slow.JudgeMiss(2.0, 0.01);
  EXPECT_FALSE(slow.Working());
  ASSERT_EQ(log.warnings.size(), 1u);
  EXPECT_NE(log.warnings[0].find("a look-up took 2.00 s, converting 0.01 s"), std::string::npos);
}

TEST_F(ConversionCacheTest, AFolderStoreReadStopsAtItsCeiling) {
  const std::string folder = Root("store");
  FolderStore store(folder, RealDisk());
  std::string why;
  ASSERT_EQ(store.Put("cas/x", std::string(100, 'z'), why), StoreResult::Ok);
  std::string bytes;
  EXPECT_EQ(store.Get("cas/x", 100, bytes, why), StoreResult::Ok);
  EXPECT_EQ(bytes.size(), 100u);
  EXPECT_EQ(store.Get("cas/x", 99, bytes, why), StoreResult::Corrupt);
  EXPECT_TRUE(bytes.empty());
  EXPECT_NE(why.find("longer than the 99 bytes expected"), std::string::npos);
  EXPECT_EQ(store.Get("cas/y", 99, bytes, why), StoreResult::Missing);
}

// Sets a file's time to `secondsAgo` before now.
void Age(const fs::path& path, int secondsAgo) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

TEST_F(ConversionCacheTest, AFolderStoreRemovesWhatKilledWritersLeftOnceTheyAreOld) {
  FolderStore store(Root("store"), RealDisk());
  const fs::path cas = root / "store" / "cas";
  const fs::path old = cas / "abc.rc-tmp.123.0";
  const fs::path young = cas / "abd.rc-tmp.124.0";
  const fs::path object = cas / "abe";
  const fs::path manifest = root / "store" / "ac" / "k.rc-tmp.9.1";
  for (const fs::path& path : {old, young, object, manifest}) WriteAll(path, "partial");
  Age(old, 2 * FolderStore::kStaleTemporarySeconds);
  Age(object, 2 * FolderStore::kStaleTemporarySeconds);
  Age(manifest, 2 * FolderStore::kStaleTemporarySeconds);
  store.PrepareForWriting();
  EXPECT_FALSE(fs::exists(old));
  EXPECT_FALSE(fs::exists(manifest));
  EXPECT_TRUE(fs::exists(young));   // a writer may still be at it
  EXPECT_TRUE(fs::exists(object));  // an object, however old
}

TEST_F(ConversionCacheTest, AFolderStoreOverItsCapLosesTheLeastRecentlyUsedFirst) {
  // Four conversions of 1000-byte outputs, stored one after the other; the oldest is then hit.
  ConversionCache cache(std::make_unique<FolderStore>(Root("store"), RealDisk()), "store",
                        RealDisk(), log);
  std::vector<std::string> keys;
  for (int i = 0; i < 4; ++i) {
    keys.push_back(std::string(63, 'a') + static_cast<char>('0' + i));
    const std::string output = "o" + std::to_string(i) + ".dds";
    WriteAll(root / "made" / output, std::string(1000, static_cast<char>('0' + i)));
    Manifest manifest;
    manifest.presetHash = Sha256Hex("p");
    manifest.outputs.push_back({output, 0, {}});
    cache.Store(keys.back(), Root("made"), manifest);
    for (const auto& entry : fs::directory_iterator(root / "store" / "ac")) {
      if (entry.path().filename() == keys.back()) Age(entry.path(), 1000 - 100 * i);
    }
    Age(root / "store" / "cas" / Sha256Hex(std::string(1000, static_cast<char>('0' + i))),
        1000 - 100 * i);
  }
  Manifest got;
  double seconds = 0;
  ASSERT_EQ(cache.Fetch(keys[0], Root("fetched"), {"o0.dds"}, kAlwaysValid, got, seconds),
            CacheAnswer::Hit);
  uint64_t total = 0;
  for (const char* part : {"ac", "cas"}) {
    for (const auto& entry : fs::directory_iterator(root / "store" / part)) total += entry.file_size();
  }
  // Room for about two and a half conversions: the two least recently used (1 and 2) go.
  cache.Finish(total * 5 / 8);
  const auto kept = [&](int i) {
    return fs::exists(root / "store" / "ac" / keys[i]) &&
           fs::exists(root / "store" / "cas" /
                      Sha256Hex(std::string(1000, static_cast<char>('0' + i))));
  };
  EXPECT_TRUE(kept(0));  // the oldest stored, but used now
  EXPECT_FALSE(fs::exists(root / "store" / "ac" / keys[1]));
  EXPECT_FALSE(fs::exists(root / "store" / "ac" / keys[2]));
  EXPECT_TRUE(kept(3));
  cache.Finish(0);  // no cap: nothing goes
  EXPECT_TRUE(kept(0) && kept(3));
}

}  // namespace
