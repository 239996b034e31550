// Drives the texture converter as the compiler does: registration, a compile object, and a
// ConvertContext per file, over a private temporary folder.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DdsReader.h"
#include "FakeHost.h"

struct ConvertResult {
  bool ok = false;
  std::vector<std::string> errors;         // error lines logged during the call
  std::vector<FileSizeRecord> statistics;  // records added during the call
  std::string sourcePath;
  std::string outputPath;
};

class ConverterRig {
 public:
  ConverterRig();
  ~ConverterRig();
  ConverterRig(const ConverterRig&) = delete;
  ConverterRig& operator=(const ConverterRig&) = delete;

  /// Folder of the sources, ending in a separator.
  const std::string& SourceFolder() const { return sourceFolder; }
  std::string SourcePath(const std::string& fileName) const { return sourceFolder + fileName; }
  /// Folder of the outputs, without a trailing separator.
  const std::string& OutputFolder() const { return outputFolder; }

  /// Replaces the run's preset configuration with the ini `text`.
  void SetPresets(const std::string& text) { presets = std::make_unique<FakeCfgFile>(text); }

  /// Names and converts `fileName` from the source folder with the per-file settings `keys`,
  /// on `compiler` (the rig's own compile object when null).
  ConvertResult Convert(const std::string& fileName, const std::map<std::string, std::string>& keys = {},
                        ICompiler* compiler = nullptr, const std::string& effectiveFileName = "");

  /// The output of a successful conversion, decoded; fails the test when unreadable.
  DdsTexture ReadOutput(const ConvertResult& result);

  /// Names of everything in the output folder, sorted.
  std::vector<std::string> OutputEntries() const;

  FakeCompiler host;
  IConvertor* convertor = nullptr;

 private:
  std::string root;
  std::string sourceFolder;
  std::string outputFolder;
  std::unique_ptr<FakeCfgFile> presets = std::make_unique<FakeCfgFile>();
  ICompiler* compileObject = nullptr;
};
