#include "driver/CommandLine.h"

bool CommandLine::IsOption(const std::string& argument) {
  if (argument.empty()) return false;
  if (argument[0] == '-') return true;
  if (argument[0] != '/') return false;
  const std::string beforeValue = argument.substr(1, argument.find('=') - 1);
  return beforeValue.find('/') == std::string::npos;
}

void CommandLine::Parse(int argc, char** argv, IConfigSink* sink) {
  this->sink = sink;
  for (int i = 1; i < argc; ++i) ParseArgument(argv[i]);
}

void CommandLine::ParseArgument(const std::string& argument) {
  if (!IsOption(argument)) {
    // An empty argument names nothing; with no filespec at all the run scans "" as before.
    if (!argument.empty()) fileSpecs.push_back(argument);
    return;
  }
  const std::string rest = argument.substr(1);
  const size_t equals = rest.find('=');
  if (equals == std::string::npos) {
    if (!rest.empty()) options.push_back({rest, "", false});
    if (sink != nullptr) sink->SetConfigKey(ePriorityCommandLine, rest.c_str(), "");
    return;
  }
  const std::string key = rest.substr(0, equals);
  const std::string value = rest.substr(equals + 1);
  if (!key.empty()) options.push_back({key, value, true});
  if (!key.empty() && sink != nullptr) {
    sink->SetConfigKey(ePriorityCommandLine, key.c_str(), value.c_str());
  }
}
