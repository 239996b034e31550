// The converter over the tests' own small models: what the output holds, what it depends on,
// what the statistics say, and that the output is valid glTF another reader reads the same.
#include <gtest/gtest.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "MeshConversion.h"
#include "MeshFixtures.h"
#include "MeshRig.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Columns(const std::string& info) {
  std::vector<std::string> columns;
  size_t start = 0;
  for (size_t tab; (tab = info.find('\t', start)) != std::string::npos; start = tab + 1) columns.push_back(info.substr(start, tab - start));
  columns.push_back(info.substr(start));
  return columns;
}

bool Lists(const std::vector<std::string>& files, const fs::path& path) {
  return std::any_of(files.begin(), files.end(), [&](const std::string& file) { return fs::path(file) == path; });
}

// The grid's triangles in a shuffled order: far from cache-friendly.
Grid ShuffledGrid(unsigned cells) {
  Grid grid = MakeGrid(cells);
  std::vector<std::array<uint32_t, 3>> triangles(grid.indices.size() / 3);
  std::memcpy(triangles.data(), grid.indices.data(), grid.indices.size() * 4);
  std::shuffle(triangles.begin(), triangles.end(), std::mt19937(7));
  std::memcpy(grid.indices.data(), triangles.data(), grid.indices.size() * 4);
  return grid;
}

void ExpectBoundsNear(const GlbBounds& actual, const GlbBounds& expected, double tolerance) {
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(actual.min[axis], expected.min[axis], tolerance) << "axis " << axis;
    EXPECT_NEAR(actual.max[axis], expected.max[axis], tolerance) << "axis " << axis;
  }
}

}  // namespace

TEST(MeshConverter, ObjCubeWithItsMaterialBecomesAValidGlb) {
  MeshRig rig;
  rig.Write("cube.obj", CubeObj());
  rig.Write("cube.mtl", CubeMtl("crate_diff.png"));
  rig.Write("crate_diff.png", "an image the texture converter reads");
  const MeshResult result = rig.Convert("cube.obj");
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(fs::path(result.outputPath).filename(), "cube.glb");
  std::string report;
  EXPECT_TRUE(ValidateGlb({result.outputPath}, report)) << report;

  const GlbFile glb = rig.ReadOutput(result);
  EXPECT_EQ(glb.Scene().triangles, 12u);
  GlbBounds cube;
  cube.Add(-1, -1, -1);
  cube.Add(1, 1, 1);
  ExpectBoundsNear(glb.Scene().bounds, cube, 0.0);
  SceneFigures again;
  std::string error;
  ASSERT_TRUE(ReadWithAssimp(result.outputPath, again, error)) << error;
  EXPECT_EQ(again.triangles, 12u);
  ExpectBoundsNear(again.bounds, cube, 0.0);

  // Four corners per face differ in normal or UV from every other face's: 24 of the 36 the
  // importer made per triangle corner remain.
  ASSERT_EQ(result.statistics.size(), 1u);
  const std::vector<std::string> columns = Columns(result.statistics[0].info);
  ASSERT_EQ(columns.size(), 8u) << result.statistics[0].info;
  EXPECT_EQ(columns[0], "12");
  EXPECT_EQ(columns[1], "12");
  EXPECT_EQ(columns[3], "24");
  EXPECT_EQ(columns[4], "-");
  EXPECT_EQ(result.statistics[0].destinationPath, result.outputPath);

  // The material's image is referenced by the texture converter's output name, the PNG kept.
  const nlohmann::json& document = glb.document;
  ASSERT_EQ(document["textures"].size(), 1u);
  const nlohmann::json& texture = document["textures"][0];
  EXPECT_EQ(document["images"][size_t(texture["extensions"]["MSFT_texture_dds"]["source"])]["uri"], "crate_diff.dds");
  EXPECT_EQ(document["images"][size_t(texture["source"])]["uri"], "crate_diff.png");
  EXPECT_EQ(document["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"], 0);
  EXPECT_FALSE(document.contains("extensionsRequired"));

  EXPECT_TRUE(Lists(result.dependencies, rig.SourcePath("cube.obj")));
  EXPECT_TRUE(Lists(result.dependencies, rig.SourcePath("cube.mtl")));
  EXPECT_TRUE(Lists(result.dependencies, rig.SourcePath("crate_diff.png")));
}

TEST(MeshConverter, NormalMapGetsTangentsAndAMissingImageAWarning) {
  MeshRig rig;
  rig.Write("cube.obj", CubeObj());
  rig.Write("cube.mtl", CubeMtl("", "sub/crate_ddn.tga"));
  const MeshResult result = rig.Convert("cube.obj");
  ASSERT_TRUE(result.ok);
  const GlbFile glb = rig.ReadOutput(result);
  const nlohmann::json& primitive = glb.document["meshes"][0]["primitives"][0];
  ASSERT_TRUE(primitive["attributes"].contains("TANGENT"));
  const std::vector<double> tangents = glb.Accessor(primitive["attributes"]["TANGENT"]);
  const std::vector<double> normals = glb.Accessor(primitive["attributes"]["NORMAL"]);
  for (size_t v = 0; v < normals.size() / 3; ++v) {
    const double* t = &tangents[v * 4];
    const double* n = &normals[v * 3];
    EXPECT_NEAR(t[0] * n[0] + t[1] * n[1] + t[2] * n[2], 0.0, 1e-5) << "vertex " << v;
    EXPECT_EQ(std::fabs(t[3]), 1.0);
  }
  // A TGA has no core glTF fallback: the DDS alone, and a loader must know the extension.
  const nlohmann::json& texture = glb.document["textures"][0];
  EXPECT_FALSE(texture.contains("source"));
  EXPECT_EQ(glb.document["images"][0]["uri"], "sub/crate_ddn.dds");
  EXPECT_EQ(glb.document["extensionsRequired"], nlohmann::json({"MSFT_texture_dds"}));
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_EQ(result.warnings[0], result.sourcePath + ": the image sub/crate_ddn.tga that a material uses does not exist");
  std::string report;
  EXPECT_TRUE(ValidateGlb({result.outputPath}, report)) << report;
}

TEST(MeshConverter, GltfDependsOnItsBufferAndCacheOrderImproves) {
  MeshRig rig;
  const Grid grid = ShuffledGrid(24);
  rig.Write("terrain/grid.gltf", GridGltf(grid, "grid.bin"));
  rig.Write("terrain/grid.bin", GridBin(grid));
  const MeshResult result = rig.Convert("terrain/grid.gltf");
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  EXPECT_TRUE(Lists(result.dependencies, rig.SourcePath("terrain/grid.bin")));
  const GlbFile glb = rig.ReadOutput(result);
  const nlohmann::json& primitive = glb.document["meshes"][0]["primitives"][0];
  const std::vector<uint32_t> indices = glb.Indices(primitive["indices"]);
  ASSERT_EQ(indices.size(), grid.indices.size());
  const size_t vertices = grid.positions.size() / 3;
  const float before = meshopt_analyzeVertexCache(grid.indices.data(), grid.indices.size(), vertices, 16, 0, 0).acmr;
  const float after = meshopt_analyzeVertexCache(indices.data(), indices.size(), vertices, 16, 0, 0).acmr;
  EXPECT_LT(after, 0.8f);
  EXPECT_GT(before, 1.5f);
  // Vertex fetch order: every vertex first used after all vertices before it.
  uint32_t next = 0;
  for (uint32_t index : indices) {
    EXPECT_LE(index, next);
    if (index == next) ++next;
  }
  const std::vector<std::string> columns = Columns(result.statistics[0].info);
  EXPECT_NEAR(std::stod(columns[5]), before, 0.001);
  EXPECT_NEAR(std::stod(columns[6]), after, 0.001);
  // The grid has no normals and its material no normal map: none are made (a loader gives it
  // flat normals, as glTF asks).
  EXPECT_FALSE(primitive["attributes"].contains("NORMAL"));
}

// Every combination of the output's options gives a valid file that draws the same grid.
TEST(MeshConverter, PresetOptionsKeepTheModel) {
  const Grid grid = MakeGrid(32, 4.0f);
  GlbBounds source;
  for (size_t i = 0; i < grid.positions.size(); i += 3) source.Add(grid.positions[i], grid.positions[i + 1], grid.positions[i + 2]);
  const struct {
    const char* preset;
    bool assimpReads;  // Assimp 5.2 does not decode EXT_meshopt_compression
  } cases[] = {
      {"", true},
      {"quantize=1", true},
      {"compress=1", false},
      {"quantize=1\ncompress=1", false},
      {"lods=3\nlodratio=0.5", true},
      {"lods=2\nquantize=1\ncompress=1", false},
  };
  std::vector<std::string> outputs;
  std::vector<std::unique_ptr<MeshRig>> rigs;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.preset);
    rigs.push_back(std::make_unique<MeshRig>());
    MeshRig& rig = *rigs.back();
    rig.SetPresets(std::string("[Default]\n") + row.preset + "\n");
    rig.Write("grid.glb", GridGlb(grid));
    const MeshResult result = rig.Convert("grid.glb");
    ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
    outputs.push_back(result.outputPath);
    const GlbFile glb = rig.ReadOutput(result);
    const GlbFile::Drawn drawn = glb.Scene();
    EXPECT_EQ(drawn.triangles, grid.indices.size() / 3);
    EXPECT_EQ(drawn.meshNodes, 1u);
    const bool quantized = std::string(row.preset).find("quantize") != std::string::npos;
    ExpectBoundsNear(drawn.bounds, source, quantized ? 4.0 / 65535.0 : 0.0);
    const std::vector<std::string> columns = Columns(result.statistics[0].info);
    const nlohmann::json& nodes = glb.document["nodes"];
    if (glb.document["meshes"].size() > 1) {
      const size_t levels = glb.document["meshes"].size() - 1;
      const auto base = std::find_if(nodes.begin(), nodes.end(), [](const nlohmann::json& node) { return node.contains("extensions"); });
      ASSERT_NE(base, nodes.end());
      const nlohmann::json& ids = (*base)["extensions"]["MSFT_lod"]["ids"];
      ASSERT_EQ(ids.size(), levels);
      std::string expected;
      size_t previous = glb.Triangles(0);
      for (size_t level = 1; level <= levels; ++level) {
        const size_t node = ids[level - 1];
        // A level stands where the full mesh stands: the same dequantizing transform.
        EXPECT_EQ(nodes[node].value("scale", nlohmann::json()), base->value("scale", nlohmann::json()));
        const size_t triangles = glb.Triangles(size_t(nodes[node]["mesh"]));
        EXPECT_LT(triangles, previous);
        EXPECT_GE(triangles, 1u);
        previous = triangles;
        expected += (level == 1 ? "" : "/") + std::to_string(triangles);
      }
      EXPECT_EQ(columns[4], expected);
    }
    if (row.assimpReads) {
      SceneFigures again;
      std::string error;
      ASSERT_TRUE(ReadWithAssimp(result.outputPath, again, error)) << error;
      EXPECT_EQ(again.triangles, grid.indices.size() / 3);
    }
  }
  std::string report;
  EXPECT_TRUE(ValidateGlb(outputs, report)) << report;
  // Quantized and compressed is the smallest.
  EXPECT_LT(fs::file_size(outputs[3]), fs::file_size(outputs[1]));
  EXPECT_LT(fs::file_size(outputs[1]), fs::file_size(outputs[0]));
}

// Tiling UVs beyond [0, 1] are quantized over their own range; the texture transform of every
// texture that samples them maps them back.
TEST(MeshConverter, QuantizedTilingUvsComeBackThroughTheTextureTransform) {
  MeshRig rig;
  rig.SetPresets("[Default]\nquantize=1\ncompress=1\n");
  std::string obj = CubeObj();
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"vt 1 0\n", "vt 4 -1\n"}, {"vt 1 1\n", "vt 4 3\n"},
                                 {"vt 0 1\n", "vt -2 3\n"}}) {
    obj.replace(obj.find(from), from.size(), to);
  }
  rig.Write("tiles.obj", obj);
  rig.Write("cube.mtl", CubeMtl("crate_diff.png"));
  const MeshResult result = rig.Convert("tiles.obj");
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  std::string report;
  EXPECT_TRUE(ValidateGlb({result.outputPath}, report)) << report;
  const GlbFile glb = rig.ReadOutput(result);
  const nlohmann::json& primitive = glb.document["meshes"][0]["primitives"][0];
  const nlohmann::json& info =
      glb.document["materials"][size_t(primitive["material"])]["pbrMetallicRoughness"]["baseColorTexture"];
  ASSERT_TRUE(info["extensions"].contains("KHR_texture_transform")) << info.dump();
  const nlohmann::json& transform = info["extensions"]["KHR_texture_transform"];
  const std::vector<double> uvs = glb.Accessor(primitive["attributes"]["TEXCOORD_0"]);
  // glTF's v runs down: the source's v of -1 to 3 becomes 1 - v, from -2 to 2.
  double low[2] = {1e9, 1e9}, high[2] = {-1e9, -1e9};
  for (size_t i = 0; i < uvs.size(); ++i) {
    const double uv = double(transform["offset"][i % 2]) + uvs[i] * double(transform["scale"][i % 2]);
    low[i % 2] = std::min(low[i % 2], uv);
    high[i % 2] = std::max(high[i % 2], uv);
  }
  EXPECT_NEAR(low[0], -2.0, 1e-4);
  EXPECT_NEAR(high[0], 4.0, 1e-4);
  EXPECT_NEAR(low[1], -2.0, 1e-4);
  EXPECT_NEAR(high[1], 2.0, 1e-4);
  const nlohmann::json& required = glb.document["extensionsRequired"];
  EXPECT_NE(std::find(required.begin(), required.end(), "KHR_texture_transform"), required.end());
}

TEST(MeshConverter, UpAxisAndScaleBringTheModelToMetresYUp) {
  MeshRig rig;
  rig.SetPresets("[Zup]\nupaxis=z\nscale=0.01\nsuffixes=_max\n");
  rig.Write("cube_max.obj", CubeObj(""));
  const MeshResult result = rig.Convert("cube_max.obj");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(result.statistics[0].preset, "Zup");
  GlbBounds expected;
  expected.Add(-0.01, -0.01, -0.01);
  expected.Add(0.01, 0.01, 0.01);
  const GlbFile glb = rig.ReadOutput(result);
  ExpectBoundsNear(glb.Scene().bounds, expected, 1e-7);
  // The face whose normal was +Z faces +Y now, in the scene's space.
  const nlohmann::json& nodes = glb.document["nodes"];
  const auto drawing = std::find_if(nodes.begin(), nodes.end(), [](const nlohmann::json& node) { return node.contains("mesh"); });
  ASSERT_NE(drawing, nodes.end());
  const std::array<double, 16> m = glb.WorldTransforms()[size_t(drawing - nodes.begin())];
  const nlohmann::json& attributes = glb.document["meshes"][size_t((*drawing)["mesh"])]["primitives"][0]["attributes"];
  const std::vector<double> normals = glb.Accessor(attributes["NORMAL"]);
  const std::vector<double> positions = glb.Accessor(attributes["POSITION"]);
  size_t up = 0;
  for (size_t v = 0; v < normals.size() / 3; ++v) {
    const double* n = &normals[v * 3];
    const double* p = &positions[v * 3];
    // Uniform scale: the normal turns with the matrix's upper 3x3, scaled by 0.01.
    const double normalY = (m[1] * n[0] + m[5] * n[1] + m[9] * n[2]) / 0.01;
    if (normalY > 0.99) {
      ++up;
      EXPECT_NEAR(m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13], 0.01, 1e-7);
    }
  }
  EXPECT_EQ(up, 4u);
}

TEST(MeshConverter, OutputIsTheSameWhateverTheThreadCount) {
  MeshRig rig;
  rig.SetPresets("[Default]\nlods=2\nquantize=1\ncompress=1\n");
  const Grid grid = ShuffledGrid(40);
  rig.Write("grid.glb", GridGlb(grid));
  const MeshResult one = rig.Convert("grid.glb", {}, 1);
  ASSERT_TRUE(one.ok);
  const std::vector<uint8_t> first = ReadBytes(one.outputPath);
  const MeshResult many = rig.Convert("grid.glb", {}, 8);
  ASSERT_TRUE(many.ok);
  EXPECT_EQ(ReadBytes(many.outputPath), first);
}

// A sliver far below the quantized grid's step draws nothing once quantized: the quantized
// output leaves it out, the plain one keeps every triangle of the source.
TEST(MeshConverter, QuantizationLeavesOutTrianglesItCollapses) {
  Grid grid = MakeGrid(8);
  const uint32_t base = uint32_t(grid.positions.size() / 3);
  for (float offset : {0.0f, 1e-7f, 2e-7f}) grid.positions.insert(grid.positions.end(), {0.5f + offset, 0.5f, 0.5f - offset});
  grid.indices.insert(grid.indices.end(), {base, base + 1, base + 2});
  const size_t triangles = grid.indices.size() / 3;
  for (const bool quantize : {false, true}) {
    SCOPED_TRACE(quantize ? "quantized" : "plain");
    MeshRig rig;
    rig.SetPresets(quantize ? "[Default]\nquantize=1\n" : "[Default]\n");
    rig.Write("sliver.glb", GridGlb(grid));
    const MeshResult result = rig.Convert("sliver.glb");
    ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
    const size_t expected = quantize ? triangles - 1 : triangles;
    EXPECT_EQ(rig.ReadOutput(result).Scene().triangles, expected);
    const std::vector<std::string> columns = Columns(result.statistics[0].info);
    EXPECT_EQ(columns[0], std::to_string(triangles));
    EXPECT_EQ(columns[1], std::to_string(expected));
  }
}

// A model whose hierarchy or motion refers to what does not exist is one error, whatever
// reader made it; the writer never sees it.
TEST(MeshConverter, BrokenHierarchiesAndMotionFailWithTheirReason) {
  auto model = [] {
    MeshModel m;
    MeshPrimitive triangle;
    triangle.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    triangle.indices = {0, 1, 2};
    m.primitives = {triangle};
    m.meshes = {{"tri", {0}}};
    m.nodes.resize(2);
    m.nodes[0].children = {1};
    m.nodes[1].mesh = 0;
    m.roots = {0};
    return m;
  };
  const struct {
    const char* what;
    void (*breakIt)(MeshModel&);
    const char* error;  // empty: converts
  } cases[] = {
      {"whole", [](MeshModel&) {}, ""},
      {"a cycle", [](MeshModel& m) { m.nodes[1].children = {0}; }, "the model's node hierarchy is not a tree (node 0)"},
      {"a node twice", [](MeshModel& m) { m.roots = {0, 1}; }, "the model's node hierarchy is not a tree (node 1)"},
      {"a missing mesh", [](MeshModel& m) { m.nodes[1].mesh = 3; }, "node 1 draws a mesh that does not exist"},
      {"a missing primitive", [](MeshModel& m) { m.meshes[0].primitives = {4}; }, "a mesh draws a primitive that does not exist"},
      {"a joint that is no node",
       [](MeshModel& m) { m.skins = {{{7}, std::vector<float>(16, 0.0f)}}; }, "a skin of the model names a joint that is no node"},
      {"weights without joints",
       [](MeshModel& m) { m.primitives[0].weights = {1, 0, 0, 0}; }, "a primitive of the model has not four joints and weights per vertex"},
      {"a joint beyond the skin",
       [](MeshModel& m) {
         m.skins = {{{0}, std::vector<float>(16, 0.0f)}};
         m.nodes[1].skin = 0;
         m.primitives[0].joints = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
         m.primitives[0].weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
       },
       "a vertex of the model follows a joint its skin does not have"},
      {"keys back in time",
       [](MeshModel& m) {
         MeshChannel channel;
         channel.node = 1;
         channel.times = {1.0f, 0.5f};
         channel.values = {0, 0, 0, 1, 1, 1};
         m.animations = {{"move", {channel}}};
       },
       "an animation of the model has keys that do not match its values or do not follow in time"},
      {"a moved node that is not there",
       [](MeshModel& m) {
         MeshChannel channel;
         channel.node = 9;
         channel.times = {0.0f};
         channel.values = {0, 0, 0};
         m.animations = {{"move", {channel}}};
       },
       "an animation of the model moves a node that does not exist"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    MeshModel broken = model();
    row.breakIt(broken);
    ConvertedMesh converted;
    std::string error;
    const bool ok = ConvertModel(broken, MeshPreset(), nullptr, converted, error);
    EXPECT_EQ(ok, *row.error == '\0');
    EXPECT_EQ(error, row.error);
    EXPECT_EQ(converted.glb.empty(), !ok);
  }
}

// What an OBJ writer puts in a file: relative indices, polygons, faces with and without UVs
// and normals, materials used again after another.
TEST(MeshConverter, ObjFacesByMaterialWithTheirCornersMerged) {
  MeshRig rig;
  rig.Write("two.obj",
            "mtllib two.mtl\n"
            "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n"
            "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 2\n"
            "usemtl red\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
            "usemtl blue\nf -5 -4 -1\n"
            "usemtl red\nf 1/1/1 3/3/1 4/4/1\nl 1 2\n");
  // Red's texture samples its UVs (a UV set no texture samples is not written), clamped.
  rig.Write("two.mtl", "newmtl red\nKd 1 0 0\nmap_Kd -clamp on red.png\n\nnewmtl blue\nKd 0 0 1\nd 0.5\n");
  rig.Write("red.png", "an image the texture converter reads");
  const MeshResult result = rig.Convert("two.obj");
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  EXPECT_TRUE(result.warnings.empty());
  const GlbFile glb = rig.ReadOutput(result);
  const nlohmann::json& primitives = glb.document["meshes"][0]["primitives"];
  ASSERT_EQ(primitives.size(), 2u);
  const nlohmann::json& materials = glb.document["materials"];
  const nlohmann::json& red = primitives[0], &blue = primitives[1];
  EXPECT_EQ(materials[size_t(red["material"])]["name"], "red");
  EXPECT_EQ(materials[size_t(blue["material"])]["name"], "blue");
  EXPECT_EQ(materials[size_t(blue["material"])]["alphaMode"], "BLEND");
  // `-clamp on`: the texture's sampler clamps to the edge both ways.
  const size_t texture = materials[size_t(red["material"])]["pbrMetallicRoughness"]["baseColorTexture"]["index"];
  const nlohmann::json& sampler = glb.document["samplers"][size_t(glb.document["textures"][texture]["sampler"])];
  EXPECT_EQ(sampler["wrapS"], 33071);
  EXPECT_EQ(sampler["wrapT"], 33071);
  // The quad fanned into two triangles, the last face reusing its corners: four vertices.
  EXPECT_EQ(glb.Accessor(red["indices"]).size(), 9u);
  EXPECT_EQ(glb.document["accessors"][size_t(red["attributes"]["POSITION"])]["count"], 4);
  ASSERT_TRUE(red["attributes"].contains("TEXCOORD_0"));
  const std::vector<double> normals = glb.Accessor(red["attributes"]["NORMAL"]);
  for (size_t v = 0; v < 4; ++v) EXPECT_NEAR(normals[v * 3 + 2], 1.0, 1e-6);  // made unit length
  // -5 -4 -1: the first, second and fifth vertex; neither UVs nor normals.
  EXPECT_FALSE(blue["attributes"].contains("TEXCOORD_0"));
  EXPECT_FALSE(blue["attributes"].contains("NORMAL"));
  std::vector<double> positions = glb.Accessor(blue["attributes"]["POSITION"]);
  std::sort(positions.begin(), positions.end());
  EXPECT_EQ(positions, (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(Columns(result.statistics.at(0).info).at(0), "4");  // triangles in: lines are not drawn
  std::string report;
  EXPECT_TRUE(ValidateGlb({result.outputPath}, report)) << report;
}

// An unlit material reads no normals: its meshes carry none, and it keeps its extension; a lit
// one keeps the normals the source has.
TEST(MeshConverter, UnlitMaterialsCarryNoNormals) {
  const Grid grid = MakeGrid(4);
  const size_t vertices = grid.positions.size() / 3;
  std::string normals;
  for (size_t v = 0; v < vertices; ++v) {
    const float up[3] = {0.0f, 1.0f, 0.0f};
    normals.append(reinterpret_cast<const char*>(up), sizeof up);
  }
  for (const bool unlit : {false, true}) {
    SCOPED_TRACE(unlit ? "unlit" : "lit");
    nlohmann::json document = nlohmann::json::parse(GridGltf(grid, "grid.bin"));
    document["buffers"].push_back({{"uri", "normals.bin"}, {"byteLength", normals.size()}});
    document["bufferViews"].push_back({{"buffer", 1}, {"byteLength", normals.size()}});
    document["accessors"].push_back({{"bufferView", 2}, {"componentType", 5126}, {"count", vertices}, {"type", "VEC3"}});
    document["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 2;
    document["meshes"][0]["primitives"][0]["material"] = 0;
    document["materials"] = {{{"name", "paint"}}};
    if (unlit) {
      document["materials"][0]["extensions"]["KHR_materials_unlit"] = nlohmann::json::object();
      document["extensionsUsed"] = {"KHR_materials_unlit"};
    }
    MeshRig rig;
    rig.Write("grid.gltf", document.dump());
    rig.Write("grid.bin", GridBin(grid));
    rig.Write("normals.bin", normals);
    const MeshResult result = rig.Convert("grid.gltf");
    ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
    const GlbFile glb = rig.ReadOutput(result);
    const nlohmann::json& primitive = glb.document["meshes"][0]["primitives"][0];
    EXPECT_EQ(primitive["attributes"].contains("NORMAL"), !unlit);
    const nlohmann::json& material = glb.document["materials"][size_t(primitive["material"])];
    EXPECT_EQ(material.contains("extensions") && material["extensions"].contains("KHR_materials_unlit"), unlit);
    std::string report;
    EXPECT_TRUE(ValidateGlb({result.outputPath}, report)) << report;
  }
}

// A node's transform is written as translation, rotation and scale; one glTF cannot hold (a
// shear) loses the shear with a warning, one it can draws where the source's does.
TEST(MeshConverter, NodeTransformsBecomeTranslationRotationAndScale) {
  const struct {
    const char* what;
    std::array<float, 16> matrix;  // column-major
    std::array<float, 3> translation;
    std::array<float, 4> rotation;
    std::array<float, 3> scale;
    bool shear;
  } cases[] = {
      // A quarter turn about Y, scaled (2, 3, 4), moved by (5, 6, 7).
      {"turned and scaled", {0, 0, -2, 0, 0, 3, 0, 0, 4, 0, 0, 0, 5, 6, 7, 1}, {5, 6, 7}, {0, 0.70710678f, 0, 0.70710678f}, {2, 3, 4}, false},
      {"sheared", {1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    MeshModel model;
    MeshPrimitive triangle;
    triangle.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    triangle.indices = {0, 1, 2};
    model.primitives = {triangle};
    model.meshes = {{"tri", {0}}};
    model.nodes.resize(2);
    model.nodes[0].children = {1};
    model.nodes[0].name = "turntable";
    model.nodes[0].matrix = row.matrix;
    model.nodes[0].translation = row.translation;
    model.nodes[0].rotation = row.rotation;
    model.nodes[0].scale = row.scale;
    model.nodes[1].mesh = 0;
    model.nodes[1].translation = {1, 0, 0};  // makes the leaf keep its node
    model.nodes[1].matrix[12] = 1;
    model.roots = {0};
    ConvertedMesh converted;
    std::string error;
    ASSERT_TRUE(ConvertModel(model, MeshPreset(), nullptr, converted, error)) << error;
    GlbFile glb;
    ASSERT_TRUE(ReadGlb(converted.glb, glb, error)) << error;
    EXPECT_FALSE(glb.document["nodes"][0].contains("matrix"));
    const std::array<double, 16> world = glb.WorldTransforms()[0];
    for (size_t i = 0; i < 16; ++i) {
      // The shear's term is the one left out.
      const double expected = row.shear && i == 4 ? 0.0 : row.matrix[i];
      EXPECT_NEAR(world[i], expected, 1e-5) << "element " << i;
    }
    const std::vector<std::string> expected =
        row.shear ? std::vector<std::string>{"the transform of node 'turntable' has a shear, which glTF cannot hold; it is written without it"}
                  : std::vector<std::string>{};
    EXPECT_EQ(converted.warnings, expected);
  }
}

// Wrap modes other than glTF's default become a sampler, written once; an image that two
// textures sample differently is written once.
TEST(MeshConverter, WrapModesBecomeSamplersAndImagesStayOnce) {
  const Grid grid = MakeGrid(2);
  const size_t vertices = grid.positions.size() / 3;
  std::string uvs;
  for (size_t v = 0; v < vertices; ++v) {
    const float uv[2] = {grid.positions[v * 3], grid.positions[v * 3 + 2]};
    uvs.append(reinterpret_cast<const char*>(uv), sizeof uv);
  }
  nlohmann::json document = nlohmann::json::parse(GridGltf(grid, "grid.bin"));
  document["buffers"].push_back({{"uri", "uvs.bin"}, {"byteLength", uvs.size()}});
  document["bufferViews"].push_back({{"buffer", 1}, {"byteLength", uvs.size()}});
  document["accessors"].push_back({{"bufferView", 2}, {"componentType", 5126}, {"count", vertices}, {"type", "VEC2"}});
  nlohmann::json primitive = document["meshes"][0]["primitives"][0];
  primitive["attributes"]["TEXCOORD_0"] = 2;
  document["meshes"][0]["primitives"] = nlohmann::json::array();
  for (int material : {0, 1}) {
    primitive["material"] = material;
    document["meshes"][0]["primitives"].push_back(primitive);
  }
  document["images"] = {{{"uri", "paint.png"}}};
  document["samplers"] = {{{"wrapS", 33071}, {"wrapT", 33648}}};
  document["textures"] = {{{"source", 0}, {"sampler", 0}}, {{"source", 0}}};
  document["materials"] = {{{"name", "edge"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}},
                           {{"name", "tiles"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 1}}}}}}};
  MeshRig rig;
  rig.Write("grid.gltf", document.dump());
  rig.Write("grid.bin", GridBin(grid));
  rig.Write("uvs.bin", uvs);
  rig.Write("paint.png", "an image the texture converter reads");
  const MeshResult result = rig.Convert("grid.gltf");
  ASSERT_TRUE(result.ok) << (result.errors.empty() ? "" : result.errors[0]);
  const GlbFile glb = rig.ReadOutput(result);
  const nlohmann::json& out = glb.document;
  EXPECT_EQ(out["images"], nlohmann::json({{{"uri", "paint.dds"}}, {{"uri", "paint.png"}}}));
  EXPECT_EQ(out["samplers"], nlohmann::json({{{"wrapS", 33071}, {"wrapT", 33648}}}));
  ASSERT_EQ(out["textures"].size(), 2u);
  std::map<std::string, nlohmann::json> byMaterial;
  for (const nlohmann::json& material : out["materials"]) {
    byMaterial[material["name"]] = out["textures"][size_t(material["pbrMetallicRoughness"]["baseColorTexture"]["index"])];
  }
  EXPECT_EQ(byMaterial["edge"].value("sampler", -1), 0);
  EXPECT_FALSE(byMaterial["tiles"].contains("sampler"));
  EXPECT_EQ(byMaterial["edge"]["source"], byMaterial["tiles"]["source"]);
  std::string report;
  EXPECT_TRUE(ValidateGlb({result.outputPath}, report)) << report;
}

// Quantized, a morph target's deltas are whole grid steps in 16 bits where they fit, floats in
// the grid's units where one does not; either way they come back to the source's deltas.
TEST(MeshConverter, QuantizedMorphTargetsStayOnThePositionsGrid) {
  for (const float reach : {0.25f, 3.0f}) {  // a quarter of the extent; three times it
    SCOPED_TRACE(reach);
    MeshModel model;
    MeshPrimitive triangle;
    triangle.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    triangle.indices = {0, 1, 2};
    triangle.targets = {{{0, 0, 0, 0, 0, 0, 0, 0, reach}, {}, {}}};
    model.primitives = {triangle};
    MeshPreset preset;
    preset.quantize = true;
    ConvertedMesh converted;
    std::string error;
    ASSERT_TRUE(ConvertModel(model, preset, nullptr, converted, error)) << error;
    GlbFile glb;
    ASSERT_TRUE(ReadGlb(converted.glb, glb, error)) << error;
    MeshRig rig;  // for its private folder
    const fs::path file = rig.SourcePath("morph.glb");
    rig.Write("morph.glb", std::string(converted.glb.begin(), converted.glb.end()));
    std::string report;
    EXPECT_TRUE(ValidateGlb({file.string()}, report)) << report;
    const nlohmann::json& target = glb.document["meshes"][0]["primitives"][0]["targets"][0];
    const nlohmann::json& accessor = glb.document["accessors"][size_t(target["POSITION"])];
    EXPECT_EQ(accessor["componentType"], reach < 1.0f ? 5122 : 5126);
    const double step = glb.document["nodes"][0]["scale"][0];
    const std::vector<double> deltas = glb.Accessor(target["POSITION"]);
    const std::vector<double> positions = glb.Accessor(glb.document["meshes"][0]["primitives"][0]["attributes"]["POSITION"]);
    // The vertex at (0, 1, 0) moves by `reach` along z; the others stay.
    for (size_t v = 0; v < 3; ++v) {
      const bool moved = positions[v * 3 + 1] * step > 0.5;
      EXPECT_NEAR(deltas[v * 3 + 2] * step, moved ? reach : 0.0, step) << "vertex " << v;
      EXPECT_EQ(deltas[v * 3], 0.0);
    }
  }
}
