// Models that are broken or hostile: one error naming the file and the reason, no output, no
// crash, and memory within the budget.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "MeshFixtures.h"
#include "MeshRig.h"

namespace fs = std::filesystem;

namespace {

struct BadModel {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // the model first
  const char* reason;                                      // a part of the error line
};

std::vector<BadModel> BadModels() {
  const Grid grid = MakeGrid(4);
  Grid outOfRange = grid;
  outOfRange.indices[7] = 1000000;
  Grid notFinite = grid;
  notFinite.positions[4] = std::numeric_limits<float>::quiet_NaN();
  Grid infinite = grid;
  infinite.positions[9] = std::numeric_limits<float>::infinity();
  const std::string glb = GridGlb(grid);
  return {
      {"empty file", {{"empty.obj", ""}}, "cannot import the model"},
      {"not a model", {{"noise.glb", std::string("glTF\x02\0\0\0garbage", 15)}}, "cannot import the model"},
      {"truncated glb", {{"cut.glb", glb.substr(0, glb.size() / 2)}}, "cannot import the model"},
      {"glb cut in its header", {{"head.glb", glb.substr(0, 10)}}, "the file is damaged or not of the format its extension names"},
      {"glTF of points only", {{"points.gltf", [&] {
          nlohmann::json document = nlohmann::json::parse(GridGltf(grid, "points.bin"));
          document["meshes"][0]["primitives"][0]["mode"] = 0;
          return document.dump();
        }()}, {"points.bin", GridBin(grid)}}, "the model holds no triangles (points and lines are not kept)"},
      {"PLY point cloud",
       {{"cloud.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                      "end_header\n0 0 0\n1 0 0\n0 1 0\n"}},
       "the model holds no triangles"},
      {"OBJ of nothing drawable", {{"words.obj", "this is not a model\nv 1 2 3\n"}}, "no faces"},
      {"missing buffer", {{"lost.gltf", GridGltf(grid, "lost.bin")}}, "lost.bin, which the model refers to"},
      {"index out of range", {{"range.gltf", GridGltf(outOfRange, "range.bin")}, {"range.bin", GridBin(outOfRange)}}, "indices are out of range"},
      {"NaN position", {{"nan.gltf", GridGltf(notFinite, "nan.bin")}, {"nan.bin", GridBin(notFinite)}}, "not a finite number"},
      {"infinite position", {{"inf.gltf", GridGltf(infinite, "inf.bin")}, {"inf.bin", GridBin(infinite)}}, "not a finite number"},
      {"OBJ face beyond its vertices", {{"face.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n"}}, "cannot import the model"},
      {"OBJ face naming vertex 0", {{"zero.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n"}}, "face 1 names a vertex"},
      {"OBJ face naming a vertex after it", {{"later.obj", "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n"}}, "face 1 names a vertex"},
      {"OBJ UV beyond those given", {{"uv.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n"}}, "face 1 names a vertex, UV"},
      {"OBJ position written as nan", {{"nan.obj", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n"}}, "vertex 2 has a position that is not a finite number ('nan')"},
      {"OBJ position written as -inf", {{"inf.obj", "v 0 0 0\n  v 1 0 0\nv 0 -inf 0\nf 1 2 3\n"}}, "vertex 3 has a position that is not a finite number ('-inf')"},
      {"OBJ position as MSVC writes a NaN", {{"qnan.obj", "v 0 0 0\r\nv 1 0 1.#QNAN\r\nv 0 1 0\r\nf 1 2 3\r\n"}}, "vertex 2 has a position that is not a finite number ('1.#QNAN')"},
      {"OBJ position beyond floats", {{"far.obj", "v 0 0 0\nv 1e999 0 0\nv 0 1 0\nf 1 2 3\n"}}, "not a finite number"},
      {"count beyond the buffer",
       {{"huge.gltf", GridGltf(grid, "huge.bin", 400000000, 0)}, {"huge.bin", GridBin(grid)}},
       "cannot import the model"},
      {"buffer claiming more than memory",
       {{"claims.gltf", [&] {
          nlohmann::json document = nlohmann::json::parse(GridGltf(grid, "claims.bin"));
          document["buffers"][0]["byteLength"] = 90000000000000ull;
          return document.dump();
        }()},
        {"claims.bin", GridBin(grid)}},
       "more than the converter's budget"},
  };
}

}  // namespace

TEST(BadModel, OneErrorNamingTheFileAndNoOutput) {
  for (const BadModel& model : BadModels()) {
    SCOPED_TRACE(model.name);
    MeshRig rig;
    for (const auto& [name, bytes] : model.files) rig.Write(name, bytes);
    const MeshResult result = rig.Convert(model.files.front().first);
    EXPECT_FALSE(result.ok);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].rfind(result.sourcePath + ": ", 0), 0u) << result.errors[0];
    EXPECT_NE(result.errors[0].find(model.reason), std::string::npos) << result.errors[0];
    // The line names the file once, at its start: not again inside the importer's text.
    EXPECT_EQ(result.errors[0].find(fs::path(result.sourcePath).filename().string(), result.sourcePath.size()), std::string::npos)
        << result.errors[0];
    EXPECT_FALSE(fs::exists(fs::path(result.outputPath).parent_path() / fs::path(result.outputPath).filename()));
    EXPECT_TRUE(fs::is_empty(fs::path(result.outputPath).parent_path()));
  }
}

TEST(BadModel, ModelBeyondTheMemoryBudgetFailsBeforeItIsRead) {
  MeshRig rig;
  rig.Write("cube.obj", CubeObj(""));
  const MeshResult result = rig.Convert("cube.obj", {{"memory", "1"}});
  EXPECT_FALSE(result.ok);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0], result.sourcePath +
                                  ": converting the model needs about 17 MB of memory, more than the converter's budget of "
                                  "1 MB (key memory)");
  // Within the budget the same model converts.
  EXPECT_TRUE(rig.Convert("cube.obj", {{"memory", "64"}}).ok);
}

// Files on which fuzzing made the importer itself crash or allocate without bound: each fails
// alone, and the process converting it goes on.
TEST(BadModel, ImporterFaultsFailOneModel) {
  const fs::path corpus = fs::path(RC_MESH_TEST_DIR).parent_path() / "fuzz" / "corpus";
  size_t seen = 0;
  MeshRig rig;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().filename().string().rfind("found-importer-", 0) != 0) continue;
    SCOPED_TRACE(entry.path().string());
    ++seen;
    const MeshResult result = rig.ConvertFile(entry.path());
    // The importer's double free is caught by glibc's allocator (the child aborts), not by every
    // allocator (ThreadSanitizer's lets the import finish): then the output must be sound.
    if (result.ok) {
      std::string report;
      EXPECT_TRUE(ValidateGlb({result.outputPath}, report)) << report;
      continue;
    }
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].rfind(result.sourcePath + ": ", 0), 0u) << result.errors[0];
  }
  EXPECT_EQ(seen, 4u);
  // The converter still works after them.
  rig.Write("cube.obj", CubeObj(""));
  EXPECT_TRUE(rig.Convert("cube.obj").ok);
}

// Names in the model's own code page: the JSON stays valid UTF-8.
TEST(BadModel, MaterialNameThatIsNotUtf8) {
  MeshRig rig;
  rig.Write("latin1.obj", "usemtl caf\xe9\xff\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  const MeshResult result = rig.Convert("latin1.obj");
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  EXPECT_EQ(rig.ReadOutput(result).document["materials"][0]["name"], "caf\xef\xbf\xbd\xef\xbf\xbd");
  std::string report;
  EXPECT_TRUE(ValidateGlb({result.outputPath}, report)) << report;
}

TEST(BadModel, WhatTheOutputCannotHoldIsAWarning) {
  MeshRig rig;
  rig.Write("cube.obj", CubeObj());
  rig.Write("cube.mtl", CubeMtl("crate.ktx2"));
  const MeshResult result = rig.Convert("cube.obj");
  ASSERT_TRUE(result.ok);
  ASSERT_EQ(result.warnings.size(), 2u);
  EXPECT_EQ(result.warnings[0], result.sourcePath + ": the image crate.ktx2 is neither converted to DDS nor PNG or JPEG; it is left out");
  EXPECT_EQ(result.warnings[1], result.sourcePath + ": the image crate.ktx2 that a material uses does not exist");
}
