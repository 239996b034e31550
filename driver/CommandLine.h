// Turns the process arguments into settings at the command-line layer and keeps the filespec
// (the first argument that is not an option).
#pragma once

#include <string>

#include "IConfig.h"

class CommandLine {
 public:
  void Parse(int argc, char** argv, IConfigSink* sink);
  const std::string& FileSpec() const { return fileSpec; }

  /// True when `argument` is an option: "-" always; "/" unless the text before the first "="
  /// holds another "/" (then it is an absolute path).
  static bool IsOption(const std::string& argument);

 private:
  void ParseArgument(const std::string& argument);

  std::string fileSpec;
  IConfigSink* sink = nullptr;
};
