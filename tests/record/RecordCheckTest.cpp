// The decision of the build record for one output, and what a conversion's settings reads
// leave for it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "MemoryDisk.h"
#include "config/CfgFile.h"
#include "config/Config.h"
#include "processing/record/FileRecording.h"
#include "processing/record/RecordCheck.h"

namespace {

const char kPresets[] = "[Default]\nformat=auto\n[Diffuse]\nformat=BC1\nsuffixes=_diff\n";

class RecordCheckTest : public testing::Test {
 public:
  // Also run again before each row of a table, so every row starts from the same state.
  void SetUp() override {
    config = Config();
    presetFile = std::make_unique<CfgFile>(disk);
    disk.AddFolder("w");
    disk.WriteFile("w/a.png", "source bytes");
    disk.WriteFile("w/dep.txt", "dependency");
    disk.WriteFile("w/a.dds", "output bytes");
    config.SetConfigKey(ePriorityCommonSection, "format", "auto");
    converter = {"ZurozidoVavidareTexture.dll", 10, 20, 30, 0};
    presetFile->Parse(kPresets, sizeof kPresets - 1);

    bool exists = false;
    entry.source = DescribeFile(disk, Abs("w/a.png"), exists);
    entry.output = DescribeFile(disk, Abs("w/a.dds"), exists);
    entry.dependencies = {DescribeFile(disk, Abs("w/dep.txt"), exists)};
    entry.converter = converter;
    entry.keys = {{"format", ePriorityAny, true, "auto"}, {"preset", ePriorityAny, false, ""}};
    PresetState presets(disk, presetFile.get(), "rc_presets.ini", "");
    entry.presetUsed = true;
    entry.presetName = "Diffuse";
    presets.SectionText("Diffuse", entry.presetSection);
    entry.presetChoiceHash = presets.ChoiceHash();
  }

  // Paths as the memory disk keeps them; the check compares them as given.
  std::string Abs(const std::string& path) { return path; }

  // Same size, a later time: what an editor leaves.
  void Edit(const std::string& path, const std::string& content) {
    disk.Tick();
    disk.WriteFile(path, content);
  }

  std::string Why(bool& touched) {
    PresetState presets(disk, presetFile.get(), "rc_presets.ini", "");
    const std::string source = Abs("w/a.png");
    const std::string output = Abs("w/a.dds");
    RecordEntry checked = entry;
    return WhyConvert(RecordCheckInputs{disk, config, converter, presets, source, source, output}, checked, touched);
  }

  MemoryDisk disk;
  Config config;
  ConverterIdentity converter;
  std::unique_ptr<CfgFile> presetFile;
  RecordEntry entry;
};

TEST_F(RecordCheckTest, EachChangeGivesItsReason) {
  struct Row {
    const char* change;
    std::function<void(RecordCheckTest&)> apply;
    const char* reason;
  };
  const Row rows[] = {
      {"nothing", [](RecordCheckTest&) {}, ""},
      {"source touched, same bytes", [](RecordCheckTest& t) { t.disk.SetTimestamp("w/a.png", t.disk.Tick()); }, ""},
      {"output touched, same bytes", [](RecordCheckTest& t) { t.disk.SetTimestamp("w/a.dds", t.disk.Tick()); }, ""},
      {"source edited", [](RecordCheckTest& t) { t.Edit("w/a.png", "source bytez"); }, "source changed"},
      {"source edited, old time kept",
       [](RecordCheckTest& t) {
         t.Edit("w/a.png", "source bytez");
         t.disk.SetTimestamp("w/a.png", static_cast<uint32_t>(t.entry.source.modified / 1000000000) - 5);
       },
       "source changed"},
      {"output deleted", [](RecordCheckTest& t) { t.disk.Delete("w/a.dds"); }, "output missing"},
      {"output edited", [](RecordCheckTest& t) { t.Edit("w/a.dds", "output bytez"); }, "output changed"},
      {"dependency edited", [](RecordCheckTest& t) { t.Edit("w/dep.txt", "dependencY"); },
       "dependency "},
      {"dependency deleted", [](RecordCheckTest& t) { t.disk.Delete("w/dep.txt"); }, "dependency "},
      {"key value", [](RecordCheckTest& t) { t.config.SetConfigKey(ePriorityCommandLine, "format", "RGBA8"); },
       "key 'format' was 'auto', is 'RGBA8'"},
      {"key set", [](RecordCheckTest& t) { t.config.SetConfigKey(ePriorityCommandLine, "preset", "UI"); },
       "key 'preset' was unset, is 'UI'"},
      {"key not read", [](RecordCheckTest& t) { t.config.SetConfigKey(ePriorityCommandLine, "other", "1"); }, ""},
      {"converter content", [](RecordCheckTest& t) { t.converter.contentHash += 1; },
       "converter ZurozidoVavidareTexture.dll changed"},
      // A copy of the same plug-in (or rc) with a new time is the same converter.
      {"converter file's time alone", [](RecordCheckTest& t) { t.converter.pluginModified += 1; }, ""},
      {"converter timestamp", [](RecordCheckTest& t) { t.converter.timestamp = 5; },
       "converter ZurozidoVavidareTexture.dll changed"},
      {"preset value",
       [](RecordCheckTest& t) {
         t.presetFile = std::make_unique<CfgFile>(t.disk);
         const char text[] = "[Default]\nformat=auto\n[Diffuse]\nformat=RGBA8\nsuffixes=_diff\n";
         t.presetFile->Parse(text, sizeof text - 1);
       },
       "key 'format' was 'BC1', is 'RGBA8'"},
      {"another preset's value",
       [](RecordCheckTest& t) {
         t.presetFile = std::make_unique<CfgFile>(t.disk);
         const char text[] = "[Default]\nformat=BC3\n[Diffuse]\nformat=BC1\nsuffixes=_diff\n";
         t.presetFile->Parse(text, sizeof text - 1);
       },
       ""},
      {"preset choice",
       [](RecordCheckTest& t) {
         t.presetFile = std::make_unique<CfgFile>(t.disk);
         const char text[] = "[Default]\nformat=auto\nsuffixes=a\n[Diffuse]\nformat=BC1\nsuffixes=_diff\n";
         t.presetFile->Parse(text, sizeof text - 1);
       },
       "preset choice changed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    SetUp();
    row.apply(*this);
    bool touched = false;
    const std::string reason = Why(touched);
    EXPECT_EQ(reason.substr(0, std::string(row.reason).size()), row.reason);
    EXPECT_EQ(reason.empty(), std::string(row.reason).empty()) << reason;
    EXPECT_EQ(touched, std::string(row.change).find("touched") != std::string::npos);
  }
}

TEST_F(RecordCheckTest, TouchedFileGetsItsNewTimeSoItIsNotHashedAgain) {
  disk.SetTimestamp("w/a.png", disk.Tick());
  PresetState presets(disk, presetFile.get(), "rc_presets.ini", "");
  const std::string source = Abs("w/a.png");
  const std::string output = Abs("w/a.dds");
  bool touched = false;
  ASSERT_EQ(WhyConvert(RecordCheckInputs{disk, config, converter, presets, source, source, output}, entry, touched), "");
  EXPECT_TRUE(touched);
  EXPECT_EQ(entry.source.modified, disk.Stat("w/a.png").Facts().modified);
  ASSERT_EQ(WhyConvert(RecordCheckInputs{disk, config, converter, presets, source, source, output}, entry, touched), "");
  EXPECT_FALSE(touched);
}

// An output fetched from the cache is recorded with all its settings as one key: any setting
// set, changed or unset makes it convert again, those that steer the run do not.
TEST_F(RecordCheckTest, AllSettingsOfAFetchedOutputAreOneKey) {
  config.SetConfigKey(ePriorityCommonSection, "p", "PC");
  config.SetConfigKey(ePriorityCommandLine, "cache", "cachedir");
  entry.keys = {AllSettingsKey(config)};
  const struct {
    const char* change;
    std::function<void(Config&)> apply;
    bool converts;
  } rows[] = {
      {"nothing", [](Config&) {}, false},
      {"without the cache, on threads",
       [](Config& c) {
         c.ClearPriority(ePriorityCommandLine);
         c.SetConfigKey(ePriorityCommandLine, "threads", "8");
         c.SetConfigKey(ePriorityCommandLine, "logfolder", "logs");
       },
       false},
      {"a key set", [](Config& c) { c.SetConfigKey(ePriorityCommonSection, "quality", "2"); }, true},
      {"a value changed", [](Config& c) { c.SetConfigKey(ePriorityCommandLine, "format", "BC7"); }, true},
      {"keys unset", [](Config& c) { c.ClearPriority(ePriorityCommonSection); }, true},
      {"another platform", [](Config& c) { c.SetConfigKey(ePriorityCommandLine, "p", "X360"); }, true},
  };
  const RecordEntry recorded = entry;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.change);
    Config saved = config;
    row.apply(config);
    bool touched = false;
    EXPECT_EQ(Why(touched), row.converts ? "settings changed since the output came from the cache" : "");
    config = saved;
    entry = recorded;
  }
}

TEST(FileRecording, KeepsEachReadOnceInOrderWithItsValueButNotTheRunKeys) {
  Config config;
  config.SetConfigKey(ePriorityCommonSection, "Format", "BC1");
  config.SetConfigKey(ePriorityCommandLine, "count", "2");
  config.SetConfigKey(ePriorityCommonSection, "count", "3");
  config.SetConfigKey(ePriorityCommandLine, "refresh", "");
  FileRecording recording;
  {
    ObservedConfig observed(&config, &recording);
    std::string text;
    int number = 0;
    config.GetKeyValue("format", text, ePriorityAny);
    config.GetKeyValue("missing", text, ePriorityAny);
    config.GetKeyValue("FORMAT", text, ePriorityAny);  // the same read again
    config.GetKeyValue("count", number, ePriorityCommonSection);
    config.HasKey("refresh");
    config.GetSum("count");
  }
  std::string text;
  config.GetKeyValue("late", text, ePriorityAny);  // after the observer is gone
  const std::vector<RecordedKey> expected = {
      {"format", ePriorityAny, true, "BC1"},
      {"missing", ePriorityAny, false, ""},
      {"count", ePriorityCommonSection, true, "3"},
      {"count", IConfigReadObserver::kSumRead, true, "5"},
  };
  EXPECT_EQ(recording.TakeKeys(), expected);
  EXPECT_EQ(config.ReadObserver(), nullptr);
  std::string value;
  ASSERT_TRUE(config.Peek("count", IConfigReadObserver::kSumRead, value));
  EXPECT_EQ(value, "5");
}

// Recordings made one after another on a thread reuse the last one's list: each still holds
// its own reads, each key once, whatever the last file read.
TEST(FileRecording, EachFileOfAThreadKeepsItsOwnReads) {
  Config config;
  config.SetConfigKey(ePriorityCommonSection, "a", "1");
  config.SetConfigKey(ePriorityCommonSection, "b", "2");
  struct Row {
    const char* name;
    std::vector<const char*> reads;
    std::vector<const char*> kept;
  };
  const Row rows[] = {
      {"first file", {"a", "b", "c"}, {"a", "b", "c"}},
      {"the same reads", {"a", "b", "c"}, {"a", "b", "c"}},
      {"a shorter list", {"a", "b"}, {"a", "b"}},
      {"another first read", {"b"}, {"b"}},
      {"a key read twice, where the list held it once more", {"b", "b", "a"}, {"b", "a"}},
      {"a key read twice, spelt otherwise", {"b", "B", "a"}, {"b", "a"}},
      {"more reads than the last file", {"b", "a", "c", "d"}, {"b", "a", "c", "d"}},
      {"fewer, in another order", {"c", "b", "c"}, {"c", "b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FileRecording recording;
    {
      ObservedConfig observed(&config, &recording);
      std::string value;
      for (const char* key : row.reads) config.GetKeyValue(key, value, ePriorityAny);
    }
    std::vector<std::string> kept;
    for (const RecordedKey& key : recording.TakeKeys()) {
      kept.push_back(key.name);
      EXPECT_EQ(key.found, key.name != "c" && key.name != "d") << key.name;
      EXPECT_EQ(key.value, key.name == "a" ? "1" : key.name == "b" ? "2" : "") << key.name;
    }
    EXPECT_EQ(kept, std::vector<std::string>(row.kept.begin(), row.kept.end()));
  }
}

}  // namespace
