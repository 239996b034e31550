// Models of every source format from Assimp's test models: each converts, validates, and reads
// back with the source's triangle count and bounds.
#include <gtest/gtest.h>

#include <filesystem>

#include "MeshRig.h"

namespace fs = std::filesystem;

TEST(RealModel, EveryFormatConvertsToWhatTheSourceHolds) {
  const fs::path models = RC_ASSIMP_MODELS;
  const char* const files[] = {
      "glTF2/BoxTextured-glTF/BoxTextured.gltf",
      "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",  // its image embedded: carried over
      "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
      "OBJ/spider.obj",
      "OBJ/WusonOBJ.obj",
      "FBX/spider.fbx",
      "Collada/duck.dae",
      "PLY/Wuson.ply",
      "STL/Spider_binary.stl",
      "3DS/cube_with_diffuse_texture.3DS",
  };
  MeshRig rig;
  std::vector<std::string> outputs;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const fs::path source = models / file;
    ASSERT_TRUE(fs::exists(source)) << "the package assimp-testmodels is missing (tools/setup.sh installs it)";
    const MeshResult result = rig.ConvertFile(source);
    ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
    // Two sources may share a name (BoxTextured.gltf and .glb): each output is kept for the validator.
    const fs::path kept = fs::path(result.outputPath).parent_path() / (std::to_string(outputs.size()) + ".glb");
    fs::copy_file(result.outputPath, kept);
    outputs.push_back(kept.string());
    SceneFigures expected, actual;
    std::string error;
    ASSERT_TRUE(ReadWithAssimp(source.string(), expected, error)) << error;
    ASSERT_TRUE(ReadWithAssimp(result.outputPath, actual, error)) << error;
    const GlbFile glb = rig.ReadOutput(result);
    const GlbFile::Drawn drawn = glb.Scene();
    EXPECT_EQ(drawn.triangles, expected.triangles);
    if (source.extension() == ".glb" && glb.document.contains("images")) {
      EXPECT_TRUE(glb.document["images"][0].contains("bufferView"));
    }
    EXPECT_EQ(actual.triangles, expected.triangles);
    const GlbBounds& own = drawn.bounds;
    for (int axis = 0; axis < 3; ++axis) {
      const double tolerance = 1e-5 * (expected.bounds.max[axis] - expected.bounds.min[axis] + 1.0);
      EXPECT_NEAR(own.min[axis], expected.bounds.min[axis], tolerance) << "axis " << axis;
      EXPECT_NEAR(own.max[axis], expected.bounds.max[axis], tolerance) << "axis " << axis;
      EXPECT_NEAR(actual.bounds.min[axis], expected.bounds.min[axis], tolerance) << "axis " << axis;
      EXPECT_NEAR(actual.bounds.max[axis], expected.bounds.max[axis], tolerance) << "axis " << axis;
    }
  }
  std::string report;
  EXPECT_TRUE(ValidateGlb(outputs, report)) << report;
}
