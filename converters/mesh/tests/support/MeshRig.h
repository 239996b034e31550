// Drives the mesh converter as the compiler does (registration, a compile object, a
// ConvertContext per file) over a private temporary folder, and checks its outputs with the
// Khronos validator and with readers other than the converter.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "GlbReader.h"

struct MeshResult {
  bool ok = false;
  std::vector<std::string> errors;    // error lines logged during the call
  std::vector<std::string> warnings;  // warning lines logged during the call
  std::vector<FileSizeRecord> statistics;
  std::vector<std::string> dependencies;  // files the output was reported to use
  std::string sourcePath;
  std::string outputPath;
};

class MeshRig {
 public:
  MeshRig();
  ~MeshRig();
  MeshRig(const MeshRig&) = delete;
  MeshRig& operator=(const MeshRig&) = delete;

  /// Folder of the sources, ending in a separator.
  const std::string& SourceFolder() const { return sourceFolder; }
  std::filesystem::path SourcePath(const std::string& name) const { return sourceFolder + name; }
  /// Writes a source file below the source folder (creating folders).
  void Write(const std::string& name, const std::string& bytes);
  void SetPresets(const std::string& text) { presets = std::make_unique<FakeCfgFile>(text); }

  /// Converts `name` (below the source folder, or an absolute path's folder and name) with the
  /// per-file settings `keys` and the run's `threads`.
  MeshResult Convert(const std::string& name, const std::map<std::string, std::string>& keys = {}, int threads = 1);
  /// Converts the file `path` from elsewhere (the converter reads it where it is).
  MeshResult ConvertFile(const std::filesystem::path& path, const std::map<std::string, std::string>& keys = {},
                         int threads = 1);

  /// The output, parsed; fails the test when it is not a well-formed .glb.
  GlbFile ReadOutput(const MeshResult& result) const;

  FakeCompiler host;
  IConvertor* convertor = nullptr;

 private:
  MeshResult ConvertIn(const std::string& folder, const std::string& name, const std::map<std::string, std::string>& keys,
                       int threads);

  std::string root, sourceFolder, outputFolder;
  std::unique_ptr<FakeCfgFile> presets = std::make_unique<FakeCfgFile>();
  ICompiler* compileObject = nullptr;
};

/// Runs the Khronos validator over `files`: true when none has an error; `report` holds its
/// lines (a line per file, then every error and warning).
bool ValidateGlb(const std::vector<std::string>& files, std::string& report);

struct SceneFigures {
  size_t triangles = 0;
  GlbBounds bounds;
};

/// The triangles and bounds Assimp reads from `path` (any format it knows), node transforms
/// applied; false when it cannot read it.
bool ReadWithAssimp(const std::string& path, SceneFigures& figures, std::string& error);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
