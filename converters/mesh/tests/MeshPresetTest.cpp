// The mesh keys of the preset file: the choice of a preset, and one error naming the file, the
// preset, the key and the value for anything the converter cannot take.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "MeshFixtures.h"
#include "MeshPresetTable.h"
#include "MeshRig.h"

TEST(MeshPreset, BadKeysAndValuesNameFilePresetKeyAndValue) {
  const struct {
    const char* section;
    const char* error;  // after "<source>: "
  } cases[] = {
      {"lod=2", "preset 'Props': unknown key 'lod' with the value '2'"},
      {"lods=nine", "preset 'Props': key 'lods' has the value 'nine' (expected a count of levels from 0 to 8)"},
      {"lods=9", "preset 'Props': key 'lods' has the value '9' (expected a count of levels from 0 to 8)"},
      {"lodratio=1.5", "preset 'Props': key 'lodratio' has the value '1.5' (expected a share of triangles above 0 and below 1, such as 0.5)"},
      {"quantize=maybe", "preset 'Props': key 'quantize' has the value 'maybe' (expected 0 or 1)"},
      {"compress=2", "preset 'Props': key 'compress' has the value '2' (expected 0 or 1)"},
      {"scale=-1", "preset 'Props': key 'scale' has the value '-1' (expected a factor above 0, such as 0.01 for centimetres to metres)"},
      {"scale=nan", "preset 'Props': key 'scale' has the value 'nan' (expected a factor above 0, such as 0.01 for centimetres to metres)"},
      {"upaxis=x", "preset 'Props': key 'upaxis' has the value 'x' (expected y or z, the source's up axis)"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.section);
    MeshRig rig;
    rig.SetPresets(std::string("[Props]\nsuffixes=_prop\n") + row.section + "\n");
    rig.Write("crate_prop.obj", CubeObj(""));
    const MeshResult result = rig.Convert("crate_prop.obj");
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0], result.sourcePath + ": " + row.error);
  }
}

TEST(MeshPreset, ChosenByNameBySuffixOrDefaultAndSharedWithTextures) {
  MeshRig rig;
  // Texture keys in a section are the texture converter's, not misspelt mesh keys.
  rig.SetPresets("[Default]\nformat=BC1\nmipmaps=1\n\n[Rocks]\nsuffixes=_rock\nlods=1\nformat=BC7\n\n[Far]\nlods=2\n");
  rig.Write("big_ROCK.obj", CubeObj(""));
  rig.Write("tree.obj", CubeObj(""));
  const MeshResult rock = rig.Convert("big_ROCK.obj");
  ASSERT_TRUE(rock.ok) << (rock.errors.empty() ? "" : rock.errors[0]);
  EXPECT_EQ(rock.statistics[0].preset, "Rocks");
  EXPECT_EQ(rig.ReadOutput(rock).document["meshes"].size(), 2u);
  const MeshResult tree = rig.Convert("tree.obj");
  ASSERT_TRUE(tree.ok);
  EXPECT_EQ(tree.statistics[0].preset, "Default");
  EXPECT_EQ(rig.ReadOutput(tree).document["meshes"].size(), 1u);
  const MeshResult forced = rig.Convert("tree.obj", {{"preset", "far"}});
  ASSERT_TRUE(forced.ok);
  EXPECT_EQ(rig.ReadOutput(forced).document["meshes"].size(), 3u);
  const MeshResult unknown = rig.Convert("tree.obj", {{"preset", "Near"}});
  EXPECT_FALSE(unknown.ok);
  ASSERT_EQ(unknown.errors.size(), 1u);
  EXPECT_EQ(unknown.errors[0], unknown.sourcePath + ": unknown preset 'Near'");
}

// A key the texture converter reads that the mesh converter did not know would fail every model
// whose preset section uses it: the list follows the texture converter's preset reader.
TEST(MeshPreset, KnowsEveryKeyOfTheTextureConverter) {
  const std::filesystem::path reader =
      std::filesystem::path(RC_MESH_TEST_DIR) / ".." / ".." / "texture" / "plugin" / "PresetTable.cpp";
  std::ifstream stream(reader);
  ASSERT_TRUE(stream) << reader;
  const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  size_t found = 0;
  for (const std::string opening : {"keys.Find(\"", "FlagKey{\""}) {
    for (size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
      const size_t start = at + opening.size();
      const std::string key = text.substr(start, text.find('"', start) - start);
      if (key == "suffixes") continue;
      ++found;
      const auto& known = TextureConverterPresetKeys();
      EXPECT_NE(std::find(known.begin(), known.end(), key), known.end())
          << "the texture key '" << key << "' is missing from TextureConverterPresetKeys (converters/mesh/MeshPresetTable.cpp)";
    }
  }
  EXPECT_GE(found, 10u);
}
