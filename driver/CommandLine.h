// Turns the process arguments into settings at the command-line layer and keeps the filespecs
// (every argument that is not an option, in order) and the options as given.
#pragma once

#include <string>
#include <vector>

#include "IConfig.h"

class CommandLine {
 public:
  /// One option as typed: its key (non-empty), and its value when an "=" followed the key.
  struct Option {
    std::string key;
    std::string value;
    bool hasValue = false;
  };

  void Parse(int argc, char** argv, IConfigSink* sink);
  /// The first filespec (empty when there is none).
  const std::string& FileSpec() const { return fileSpecs.empty() ? kNone : fileSpecs.front(); }
  /// Every filespec, in the order given (a shell expands one pattern into many).
  const std::vector<std::string>& FileSpecs() const { return fileSpecs; }
  /// Every option with a non-empty key, in the order given.
  const std::vector<Option>& Options() const { return options; }

  /// True when `argument` is an option: "-" always; "/" unless the text before the first "="
  /// holds another "/" (then it is an absolute path).
  static bool IsOption(const std::string& argument);

 private:
  void ParseArgument(const std::string& argument);

  static inline const std::string kNone;
  std::vector<std::string> fileSpecs;
  std::vector<Option> options;
  IConfigSink* sink = nullptr;
};
