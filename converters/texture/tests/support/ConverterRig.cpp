#include "ConverterRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>

#include "TestImages.h"
#include "plugin/TextureConvertor.h"

namespace fs = std::filesystem;

ConverterRig::ConverterRig() {
  static std::atomic<unsigned> counter{0};
  fs::path base = fs::temp_directory_path() /
                  ("texture-tests-" + std::to_string(std::random_device()()) + "-" + std::to_string(counter++));
  root = base.string();
  fs::create_directories(base / "src");
  fs::create_directories(base / "out");
  sourceFolder = (base / "src").string() + "/";
  outputFolder = (base / "out").string();
  RegisterTextureConvertor(&host);
  if (!host.convertors.empty()) {
    convertor = host.convertors.front();
    convertor->Init(nullptr, &host.log, "");
    compileObject = convertor->CreateCompiler();
  }
}

ConverterRig::~ConverterRig() {
  if (compileObject != nullptr) compileObject->Release();
  if (convertor != nullptr) convertor->DeInit();
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

ConvertResult ConverterRig::Convert(const std::string& fileName, const std::map<std::string, std::string>& keys,
                                    ICompiler* compiler, const std::string& effectiveFileName) {
  if (compiler == nullptr) compiler = compileObject;
  FakeConfig config;
  for (const auto& [key, value] : keys) config.SetConfigKey(ePriorityCommandLine, key.c_str(), value.c_str());
  FakeCfgFile localCfgFile;
  std::vector<FileSizeRecord> statistics;
  ConvertContext context;
  context.sourceFileName = fileName;
  context.effectiveFileName = effectiveFileName.empty() ? fileName : effectiveFileName;
  std::string extension = fs::path(fileName).extension().string();
  context.extension = extension.empty() ? "" : extension.substr(1);
  context.sourceFolder = sourceFolder;
  context.zurozidoVavidare = &host;
  context.config = &config;
  context.log = &host.log;
  context.localCfgFile = &localCfgFile;
  context.presetCfgFile = presets.get();
  context.platform = ePlatformPC;
  context.platformName = "PC";
  context.outputFolder = outputFolder;
  context.fileSizeStatistics = &statistics;

  size_t errorsBefore = host.log.Errors().size();
  compiler->NameOutputFile(context);
  ConvertResult result;
  result.ok = compiler->Process(context);
  std::vector<std::string> errors = host.log.Errors();
  result.errors.assign(errors.begin() + static_cast<std::ptrdiff_t>(errorsBefore), errors.end());
  result.statistics = statistics;
  result.sourcePath = sourceFolder + fileName;
  result.outputPath = context.GetOutputPath();
  return result;
}

DdsTexture ConverterRig::ReadOutput(const ConvertResult& result) {
  DdsTexture texture;
  std::string error;
  EXPECT_TRUE(ReadDds(ReadBytes(result.outputPath), texture, error)) << result.outputPath << ": " << error;
  return texture;
}

std::vector<std::string> ConverterRig::OutputEntries() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(outputFolder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
