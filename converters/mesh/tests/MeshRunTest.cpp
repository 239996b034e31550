// rc over a tree of models and their textures, with both converters beside it: one run makes a
// loadable set, and with the build record a changed buffer, material library or texture makes
// exactly the outputs that use it convert again, each saying why.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "E2eFiles.h"
#include "GlbReader.h"
#include "MeshFixtures.h"
#include "MeshRig.h"
#include "RcRunner.h"
#include "TextureSources.h"
#include "Transcript.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBuiltBin = RC_BIN_DIR;

class MeshRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mesh converter imports through its helper program beside it.
    for (const char* plugin : {"ZurozidoVavidareMesh.dll", "rc-mesh-import", "ZurozidoVavidareTexture.dll"}) {
      fs::copy_file(kBuiltBin / plugin, rc.BinDir() / plugin);
    }
    rc.WriteFile(rc.BinDir() / "rc_presets.ini", "[Default]\nformat=BC1\nmipmaps=1\n\n[Terrain]\nsuffixes=_terrain\nlods=2\n");
    rc.WriteIni("[Common]\npresetcfg=rc_presets.ini\n");
    rc.WriteFile("src/props/cube.obj", CubeObj("cube.mtl"));
    rc.WriteFile("src/props/cube.mtl", CubeMtl("crate_diff.png"));
    ASSERT_TRUE(WriteTextureSource(rc.Root() / "src/props/crate_diff.png", GradientPicture(16, 16, false), SourceKind::Png));
    const Grid grid = MakeGrid(16);
    rc.WriteFile("src/ground/hill_terrain.gltf", GridGltf(grid, "hill_terrain.bin"));
    rc.WriteFile("src/ground/hill_terrain.bin", GridBin(grid));
    rc.WriteFile("src/rock.obj", CubeObj(""));
    ASSERT_TRUE(WriteTextureSource(rc.Root() / "src/ui/logo.png", GradientPicture(8, 8, true), SourceKind::Png));
  }

  static constexpr const char* kThreads = "/threads=4";

  // The sources converted by a run with the record on, each with its /explain reason.
  std::map<std::string, std::string> Run(const std::vector<std::string>& more = {}) {
    std::vector<std::string> arguments = {"src/", "/p=PC", kThreads, "/targetroot=out", "/record=1", "/explain"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const RcResult result = rc.Run(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    std::map<std::string, std::string> converted;
    for (const std::string& line : Lines(result.out)) {
      const size_t at = line.find("Converting src/");
      if (at == std::string::npos) continue;
      const size_t colon = line.find(": ", at);
      converted[line.substr(at + 15, colon - at - 15)] = line.substr(colon + 2);
    }
    return converted;
  }

  RcRunner rc;
};

}  // namespace

TEST_F(MeshRunTest, ModelsAndTexturesConvertTogetherAndAgainOnlyWhereADependencyChanged) {
  const std::map<std::string, std::string> first = Run({"/summary=report.json"});
  EXPECT_EQ(first.size(), 5u);
  // The report carries each model's figures; the textures' records are as they were.
  const nlohmann::json summary = nlohmann::json::parse(ReadFile(rc.Root() / "report.json"));
  size_t models = 0;
  for (const nlohmann::json& file : summary["files"]) {
    SCOPED_TRACE(file["source"].get<std::string>());
    if (fs::path(file["output"].get<std::string>()).extension() != ".glb") {
      EXPECT_FALSE(file.contains("figures"));
      continue;
    }
    ++models;
    const nlohmann::json& figures = file["figures"];
    EXPECT_EQ(figures.size(), 9u) << figures.dump();
    EXPECT_EQ(figures["trianglesIn"], figures["trianglesOut"]);
    EXPECT_GT(figures["trianglesIn"].get<int>(), 0);
    EXPECT_GT(figures["sourceBytes"].get<int>(), 0);
    EXPECT_LE(figures["acmrAfter"].get<double>(), figures["acmrBefore"].get<double>());
    if (file["source"].get<std::string>().find("hill_terrain") != std::string::npos) {
      EXPECT_TRUE(figures["lodTriangles"].is_string());
      EXPECT_NE(figures["lodTriangles"].get<std::string>().find('/'), std::string::npos);
    } else {
      EXPECT_EQ(figures["lodTriangles"], "-");
    }
    if (file["source"].get<std::string>().find("cube.obj") != std::string::npos) {
      EXPECT_EQ(figures["trianglesIn"], 12);
      EXPECT_EQ(figures["verticesOut"], 24);
    }
  }
  EXPECT_EQ(models, 3u);
  // The documented schema accepts the report with its figures.
  const fs::path schema = fs::path(RC_MESH_TEST_DIR) / "../../../docs/summary.schema.json";
  const std::string check = "/usr/bin/python3 -c 'import json, sys, jsonschema; "
                            "jsonschema.validate(json.load(open(sys.argv[2])), json.load(open(sys.argv[1])))' '" +
                            schema.string() + "' '" + (rc.Root() / "report.json").string() + "'";
  EXPECT_EQ(std::system(check.c_str()), 0);
  for (const char* output : {"props/cube.glb", "props/crate_diff.dds", "ground/hill_terrain.glb", "rock.glb", "ui/logo.dds"}) {
    EXPECT_TRUE(fs::exists(rc.Root() / "out" / output)) << output;
  }
  // The model's material points at the texture converter's output, which the run made.
  GlbFile cube;
  std::string error;
  ASSERT_TRUE(ReadGlb(ReadBytes(rc.Root() / "out/props/cube.glb"), cube, error)) << error;
  EXPECT_EQ(cube.document["images"][0]["uri"], "crate_diff.dds");
  GlbFile hill;
  ASSERT_TRUE(ReadGlb(ReadBytes(rc.Root() / "out/ground/hill_terrain.glb"), hill, error)) << error;
  EXPECT_EQ(hill.document["meshes"].size(), 3u);  // the preset picked by suffix: two levels of detail
  std::string report;
  EXPECT_TRUE(ValidateGlb({(rc.Root() / "out/props/cube.glb").string(), (rc.Root() / "out/ground/hill_terrain.glb").string(),
                           (rc.Root() / "out/rock.glb").string()},
                          report))
      << report;

  EXPECT_TRUE(Run().empty());

  const struct {
    const char* change;
    const char* file;
    std::map<std::string, std::string> converted;  // source -> "dependency" when it must say so
  } rows[] = {
      {"the glTF's buffer", "src/ground/hill_terrain.bin",
       {{"ground/hill_terrain.gltf", "dependency"}}},
      {"the OBJ's material library", "src/props/cube.mtl", {{"props/cube.obj", "dependency"}}},
      {"a texture a material uses", "src/props/crate_diff.png", {{"props/cube.obj", "dependency"}, {"props/crate_diff.png", ""}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.change);
    const fs::path path = rc.Root() / row.file;
    if (path.extension() == ".png") {
      ASSERT_TRUE(WriteTextureSource(path, GradientPicture(16, 16, true), SourceKind::Png));
    } else if (path.extension() == ".bin") {
      std::string bytes = ReadFile(path);
      bytes[5] ^= 0x10;  // one position moves a little
      WriteTextFile(path, bytes);
    } else {
      WriteTextFile(path, ReadFile(path) + "Ns 10\n");
    }
    std::map<std::string, std::string> converted = Run();
    ASSERT_EQ(converted.size(), row.converted.size());
    for (const auto& [source, reason] : row.converted) {
      ASSERT_EQ(converted.count(source), 1u) << source;
      // The compiler names the file as the converter reported it: where the source is.
      if (!reason.empty()) {
        EXPECT_EQ(converted[source], std::string(reason) + " " + path.string() + " changed");
      }
    }
  }
}

// Both converters register the keys every file shares; whichever registers last, the help says
// what the key does for both.
TEST_F(MeshRunTest, SharedKeysHaveOneHelpForBothConverters) {
  const RcResult result = rc.Run({});
  size_t preset = 0, memory = 0;
  for (const std::string& line : Lines(result.out)) {
    if (line.find("/preset =") != std::string::npos) {
      ++preset;
      EXPECT_NE(line.find("=name to convert every file with that preset of the preset configuration"), std::string::npos) << line;
    }
    if (line.find("/memory =") != std::string::npos) {
      ++memory;
      EXPECT_NE(line.find("=MB the conversions of each converter running at once may hold together"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(preset, 1u) << result.out;
  EXPECT_EQ(memory, 1u) << result.out;
  EXPECT_NE(result.out.find("Registered convertor for gltf"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Registered convertor for tif"), std::string::npos) << result.out;
}

// The plug-in copied without its helper: each model fails with the reason, the textures convert.
TEST_F(MeshRunTest, AMissingImportHelperFailsEachModelWithTheReason) {
  fs::remove(rc.BinDir() / "rc-mesh-import");
  const RcResult result = rc.Run({"src/", "/p=PC", kThreads, "/targetroot=out"});
  EXPECT_NE(result.exitCode, 0);
  size_t reasons = 0;
  for (const std::string& line : Lines(result.out)) {
    if (line.find("cannot start the import (") == std::string::npos) continue;
    ++reasons;
    EXPECT_NE(line.find("rc-mesh-import"), std::string::npos) << line;
    EXPECT_NE(line.find("No such file or directory"), std::string::npos) << line;
  }
  EXPECT_EQ(reasons, 3u) << result.out;
  EXPECT_TRUE(fs::exists(rc.Root() / "out/ui/logo.dds"));
  EXPECT_FALSE(fs::exists(rc.Root() / "out/rock.glb"));
}
