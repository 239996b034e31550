#include "MeshRig.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "MeshConvertor.h"

namespace fs = std::filesystem;

MeshRig::MeshRig() {
  static std::atomic<unsigned> counter{0};
  const fs::path base =
      fs::temp_directory_path() / ("mesh-tests-" + std::to_string(std::random_device()()) + "-" + std::to_string(counter++));
  root = base.string();
  fs::create_directories(base / "src");
  fs::create_directories(base / "out");
  sourceFolder = (base / "src").string() + "/";
  outputFolder = (base / "out").string();
  RegisterMeshConvertor(&host);
  if (!host.convertors.empty()) {
    convertor = host.convertors.front();
    convertor->Init(nullptr, &host.log, "");
    compileObject = convertor->CreateCompiler();
  }
}

MeshRig::~MeshRig() {
  if (compileObject != nullptr) compileObject->Release();
  if (convertor != nullptr) convertor->DeInit();
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

void MeshRig::Write(const std::string& name, const std::string& bytes) {
  const fs::path path = SourcePath(name);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

MeshResult MeshRig::Convert(const std::string& name, const std::map<std::string, std::string>& keys, int threads) {
  const fs::path path(name);
  return ConvertIn(sourceFolder + (path.has_parent_path() ? path.parent_path().string() + "/" : ""),
                   path.filename().string(), keys, threads);
}

MeshResult MeshRig::ConvertFile(const fs::path& path, const std::map<std::string, std::string>& keys, int threads) {
  return ConvertIn(path.parent_path().string() + "/", path.filename().string(), keys, threads);
}

MeshResult MeshRig::ConvertIn(const std::string& folder, const std::string& name,
                              const std::map<std::string, std::string>& keys, int threads) {
  FakeConfig config;
  for (const auto& [key, value] : keys) config.SetConfigKey(ePriorityCommandLine, key.c_str(), value.c_str());
  if (keys.count("memory") != 0) convertor->Init(&config, &host.log, "");
  FakeCfgFile localCfgFile;
  std::vector<FileSizeRecord> statistics;
  ConvertContext context;
  context.sourceFileName = name;
  context.effectiveFileName = name;
  context.extension = fs::path(name).extension().string().substr(1);
  context.sourceFolder = folder;
  context.zurozidoVavidare = &host;
  context.config = &config;
  context.log = &host.log;
  context.localCfgFile = &localCfgFile;
  context.presetCfgFile = presets.get();
  context.platform = ePlatformPC;
  context.platformName = "PC";
  context.threadCount = threads;
  context.outputFolder = outputFolder;
  context.fileSizeStatistics = &statistics;

  const size_t linesBefore = host.log.Lines().size();
  const size_t dependenciesBefore = host.dependencies.size();
  compileObject->NameOutputFile(context);
  MeshResult result;
  result.ok = compileObject->Process(context);
  const std::vector<LoggedLine> lines = host.log.Lines();
  for (size_t i = linesBefore; i < lines.size(); ++i) {
    if (lines[i].type == eError) result.errors.push_back(lines[i].text);
    if (lines[i].type == eWarning) result.warnings.push_back(lines[i].text);
  }
  for (size_t i = dependenciesBefore; i < host.dependencies.size(); ++i) {
    EXPECT_EQ(host.dependencies[i].first, context.GetOutputPath());
    result.dependencies.push_back(host.dependencies[i].second);
  }
  result.statistics = statistics;
  result.sourcePath = folder + name;
  result.outputPath = context.GetOutputPath();
  if (keys.count("memory") != 0) convertor->Init(nullptr, &host.log, "");
  return result;
}

GlbFile MeshRig::ReadOutput(const MeshResult& result) const {
  GlbFile file;
  std::string error;
  EXPECT_TRUE(ReadGlb(ReadBytes(result.outputPath), file, error)) << result.outputPath << ": " << error;
  return file;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

bool ValidateGlb(const std::vector<std::string>& files, std::string& report) {
  std::string command = std::string("node '") + RC_MESH_TEST_DIR + "/validate-glb.js' '" + RC_GLTF_VALIDATOR + "'";
  for (const std::string& file : files) command += " '" + file + "'";
  command += " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    report = "cannot start node";
    return false;
  }
  char buffer[4096];
  size_t count = 0;
  report.clear();
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) report.append(buffer, count);
  return pclose(pipe) == 0;
}

bool ReadWithAssimp(const std::string& path, SceneFigures& figures, std::string& error) {
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_PreTransformVertices);
  if (scene == nullptr) {
    error = importer.GetErrorString();
    return false;
  }
  figures = SceneFigures();
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh& mesh = *scene->mMeshes[m];
    if ((mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) == 0) continue;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) figures.triangles += mesh.mFaces[f].mNumIndices == 3 ? 1 : 0;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
      figures.bounds.Add(mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z);
    }
  }
  return true;
}
