// What a watch takes for an input and what the record says a change affects: the scan's rules
// (pattern, recursion, folders beginning with ".") for a path that changed, and the record
// turned around (dependents of a file, sources of a preset section that changed).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "NativePath.h"
#include "config/CfgFile.h"
#include "config/Config.h"
#include "processing/RecordDependents.h"
#include "processing/WatchedInputs.h"
#include "processing/record/PresetState.h"

namespace fs = std::filesystem;

namespace {

class WatchInputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root = fs::temp_directory_path() / ("rc_watch_inputs_" + std::to_string(random()));
    for (const char* file : {"art/a.png", "art/a.tga", "art/sub/b.png", "art/.git/c.png",
                             "one/x.png", "one/y.png"}) {
      fs::create_directories((root / file).parent_path());
      std::ofstream(root / file) << "x";
    }
  }
  void TearDown() override { fs::remove_all(root); }
  std::string Path(const std::string& relative) const {
    return NativePath((root / relative).string());
  }

  fs::path root;
  Config config;
};

TEST_F(WatchInputsTest, APathIsAnInputAsTheScanWouldHaveFoundIt) {
  struct Case {
    const char* name;
    std::vector<std::string> filespecs;  // below the root
    bool recursive;
    std::string source;  // the source folder the entries are relative to
    std::vector<std::pair<std::string, std::string>> paths;  // path -> entry ("" for none)
  };
  const Case cases[] = {
      {"a folder", {"art"}, true, "art/",
       {{"art/a.png", "a.png"},
        {"art/sub/b.png", "sub/b.png"},
        {"art/.git/c.png", ""},  // the scan enters no folder beginning with "."
        {"art/new/deeper/d.png", "new/deeper/d.png"},
        {"one/x.png", ""}}},
      {"a pattern, not recursive", {"art/*.tga"}, false, "art/",
       {{"art/a.tga", "a.tga"}, {"art/a.png", ""}, {"art/sub/b.tga", ""}}},
      {"one file", {"one/x.png"}, true, "one/", {{"one/x.png", "x.png"}, {"one/y.png", ""}}},
      {"two filespecs below their common parent", {"art", "one/x.png"}, true, "",
       {{"art/sub/b.png", "art/sub/b.png"}, {"one/x.png", "one/x.png"}, {"one/y.png", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> filespecs;
    for (const std::string& filespec : c.filespecs) filespecs.push_back(Path(filespec));
    const WatchedInputs inputs(RealDisk(), config, filespecs, c.recursive, Path(c.source));
    for (const auto& [path, expected] : c.paths) {
      SCOPED_TRACE(path);
      std::string entry;
      EXPECT_EQ(inputs.EntryOf(Path(path), entry), !expected.empty());
      if (!expected.empty()) {
        EXPECT_EQ(entry, NativePath(expected));
      }
    }
  }
}

TEST_F(WatchInputsTest, AFolderMadeBringsItsInputsAndRootsAreWatchedOnce) {
  const WatchedInputs inputs(RealDisk(), config, {Path("art"), Path("art/*.png")}, true,
                             Path("art/"));
  ASSERT_EQ(inputs.Roots().size(), 1u);
  EXPECT_TRUE(inputs.Roots()[0].recursive);
  fs::create_directories(root / "art/made/.cache");
  std::ofstream(root / "art/made/m.png") << "m";
  std::ofstream(root / "art/made/.cache/n.png") << "n";
  EXPECT_EQ(inputs.EntriesIn(Path("art/made")), (std::vector<std::string>{NativePath("made/m.png")}));
  EXPECT_EQ(inputs.AllEntries(),
            (std::vector<std::string>{"a.png", "a.tga", NativePath("made/m.png"),
                                      NativePath("sub/b.png")}));
}

RecordEntry Entry(const std::string& source, std::vector<std::string> dependencies,
                  const std::string& preset = "", const std::string& section = "",
                  uint64_t choice = 0) {
  RecordEntry entry;
  entry.source.path = source;
  entry.output.path = source + ".out";
  for (const std::string& path : dependencies) {
    FileSnapshot file;
    file.path = path;
    entry.dependencies.push_back(file);
  }
  entry.presetUsed = !preset.empty();
  entry.presetName = preset;
  entry.presetSection = section;
  entry.presetChoiceHash = choice;
  return entry;
}

TEST(RecordDependents, AChangedFileAffectsWhatWasMadeFromItAndAPresetItsUsers) {
  CfgFile presetFile;
  const std::string text = "[Diffuse]\nformat=BC1\n[NormalMap]\nformat=BC5\nreduce=1\n";
  presetFile.Parse(text.data(), text.size());
  const PresetState presets(RealDisk(), &presetFile, "presets.ini", "");
  std::string diffuse;
  ASSERT_TRUE(presets.SectionText("Diffuse", diffuse));
  const uint64_t choice = presets.ChoiceHash();

  const RecordDependents record({
      Entry("/t/b.png", {"/t/shared.txt"}, "NormalMap", "format=BC5\n", choice),  // edited since
      Entry("/t/a.png", {"/t/shared.txt", "/t/a.mtl"}, "Diffuse", diffuse, choice),
      Entry("/t/c.png", {}),                                       // no preset
      Entry("/t/d.png", {}, "Diffuse", diffuse, choice + 1),       // picked before a rename
      Entry("/t/e.png", {}, "Gone", "format=BC1\n", choice),       // its section is gone
  });
  EXPECT_EQ(record.DependentsOf("/t/shared.txt"), (std::vector<std::string>{"/t/a.png", "/t/b.png"}));
  EXPECT_EQ(record.DependentsOf("/t/a.mtl"), (std::vector<std::string>{"/t/a.png"}));
  EXPECT_TRUE(record.DependentsOf("/t/a.png").empty());  // a source is no dependency of itself
  EXPECT_EQ(record.OutputOf("/t/c.png"), "/t/c.png.out");
  EXPECT_EQ(record.OutputOf("/t/missing.png"), "");
  EXPECT_EQ(record.PresetChanged(presets),
            (std::vector<std::string>{"/t/b.png", "/t/d.png", "/t/e.png"}));
}

}  // namespace
