// Models of every source format from Assimp's test models: each converts, validates, and reads
// back with the source's triangle count and bounds.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <filesystem>
#include <set>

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
      // Skins, animations and morph targets.
      "glTF2/simple_skin/simple_skin.gltf",
      "glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
      "Collada/box_nested_animation.dae",
      "FBX/animation_with_skeleton.fbx",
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
    // Assimp places a skinned mesh by its node, not by its joints: so does this comparison.
    const GlbFile::Drawn drawn = glb.Scene(false);
    EXPECT_EQ(drawn.triangles, expected.triangles);
    // A mesh several nodes draw is written once; a mesh draws each material once.
    if (source.filename() == "2CylinderEngine.glb") {
      EXPECT_LT(glb.document["meshes"].size(), drawn.meshNodes);
    }
    if (source.extension() == ".obj") {
      EXPECT_EQ(drawn.meshNodes, 1u);  // its groups have no place of their own
    }
    for (const nlohmann::json& mesh : glb.document["meshes"]) {
      std::set<std::string> kinds;
      for (const nlohmann::json& primitive : mesh["primitives"]) {
        std::string kind = primitive["material"].dump();
        for (const auto& [name, accessor] : primitive["attributes"].items()) kind += " " + name;
        EXPECT_TRUE(kinds.insert(kind).second) << kind;
      }
    }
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

namespace {

// What Assimp reads of a model's motion: the distinct bones, the animations with the node
// properties each animates, the morph targets of each mesh.
struct SourceMotion {
  size_t bones = 0;
  std::vector<size_t> channels;  // per animation: animated properties (translation, rotation, scale, weights)
  std::vector<double> seconds;   // per animation: its last key
  size_t targets = 0;            // the most any mesh has
};

bool ReadMotion(const std::string& path, SourceMotion& motion) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
  if (scene == nullptr) return false;
  std::set<std::string> bones;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    for (unsigned b = 0; b < scene->mMeshes[m]->mNumBones; ++b) bones.insert(scene->mMeshes[m]->mBones[b]->mName.C_Str());
    motion.targets = std::max<size_t>(motion.targets, scene->mMeshes[m]->mNumAnimMeshes);
  }
  motion.bones = bones.size();
  for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
    const aiAnimation& animation = *scene->mAnimations[a];
    const double ticks = animation.mTicksPerSecond > 0 ? animation.mTicksPerSecond : 25.0;
    size_t channels = animation.mNumMorphMeshChannels;
    double last = 0.0;
    for (unsigned c = 0; c < animation.mNumChannels; ++c) {
      const aiNodeAnim& track = *animation.mChannels[c];
      channels += (track.mNumPositionKeys != 0) + (track.mNumRotationKeys != 0) + (track.mNumScalingKeys != 0);
      if (track.mNumPositionKeys != 0) last = std::max(last, track.mPositionKeys[track.mNumPositionKeys - 1].mTime / ticks);
      if (track.mNumRotationKeys != 0) last = std::max(last, track.mRotationKeys[track.mNumRotationKeys - 1].mTime / ticks);
    }
    for (unsigned c = 0; c < animation.mNumMorphMeshChannels; ++c) {
      const aiMeshMorphAnim& track = *animation.mMorphMeshChannels[c];
      if (track.mNumKeys != 0) last = std::max(last, track.mKeys[track.mNumKeys - 1].mTime / ticks);
    }
    motion.channels.push_back(channels);
    motion.seconds.push_back(last);
  }
  return true;
}

}  // namespace

// Skins, animations and morph targets as the importer gives them, with and without
// quantization and compression: the same joints, channels, key times and targets, and the
// skinned mesh in its rest pose where the uncompressed file puts it.
TEST(RealModel, SkinsAnimationsAndMorphTargetsAreCarriedOver) {
  const fs::path models = RC_ASSIMP_MODELS;
  const char* const files[] = {
      "glTF2/simple_skin/simple_skin.gltf",
      "glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
      "FBX/animation_with_skeleton.fbx",
  };
  MeshRig plain, packed;
  packed.SetPresets("[Default]\nquantize=1\ncompress=1\n");
  std::vector<std::string> outputs;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const fs::path source = models / file;
    SourceMotion motion;
    ASSERT_TRUE(ReadMotion(source.string(), motion));
    ASSERT_TRUE(motion.bones != 0 || motion.targets != 0);
    ASSERT_FALSE(motion.channels.empty());
    std::vector<GlbFile::Drawn> drawn;
    for (MeshRig* rig : {&plain, &packed}) {
      const MeshResult result = rig->ConvertFile(source);
      ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
      for (const std::string& warning : result.warnings) EXPECT_EQ(warning.find("dropped"), std::string::npos) << warning;
      const fs::path kept = fs::path(result.outputPath).parent_path() / (std::to_string(outputs.size()) + "-motion.glb");
      fs::copy_file(result.outputPath, kept);
      outputs.push_back(kept.string());
      const GlbFile glb = rig->ReadOutput(result);
      const nlohmann::json& document = glb.document;
      if (motion.bones != 0) {
        ASSERT_EQ(document["skins"].size(), 1u);
        EXPECT_EQ(document["skins"][0]["joints"].size(), motion.bones);
      }
      ASSERT_EQ(document["animations"].size(), motion.channels.size());
      for (size_t a = 0; a < motion.channels.size(); ++a) {
        const nlohmann::json& animation = document["animations"][a];
        EXPECT_EQ(animation["channels"].size(), motion.channels[a]);
        double last = 0.0;
        for (const nlohmann::json& sampler : animation["samplers"]) {
          const std::vector<double> times = glb.Accessor(sampler["input"]);
          for (size_t k = 1; k < times.size(); ++k) EXPECT_GT(times[k], times[k - 1]);
          last = std::max(last, times.back());
        }
        EXPECT_NEAR(last, motion.seconds[a], 1e-4);
      }
      size_t targets = 0;
      for (const nlohmann::json& mesh : document["meshes"]) {
        for (const nlohmann::json& primitive : mesh["primitives"]) targets = std::max(targets, primitive.value("targets", nlohmann::json::array()).size());
      }
      EXPECT_EQ(targets, motion.targets);
      drawn.push_back(glb.Scene());
    }
    // The dequantization of a skinned mesh lives in its inverse bind matrices; the weights'
    // 8 bits move a vertex by up to 1/255 of the way between its joints' places.
    for (int axis = 0; axis < 3; ++axis) {
      const double extent = drawn[0].bounds.max[axis] - drawn[0].bounds.min[axis] + 1e-3;
      EXPECT_NEAR(drawn[1].bounds.min[axis], drawn[0].bounds.min[axis], extent / 255.0) << "axis " << axis;
      EXPECT_NEAR(drawn[1].bounds.max[axis], drawn[0].bounds.max[axis], extent / 255.0) << "axis " << axis;
    }
    EXPECT_EQ(drawn[1].triangles, drawn[0].triangles);
  }
  std::string report;
  EXPECT_TRUE(ValidateGlb(outputs, report)) << report;
}
