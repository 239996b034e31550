// The command line on arbitrary arguments: the input is split at zero bytes into argv.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/Config.h"
#include "driver/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments(1, "rc");
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  arguments.push_back(current);
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
    CommandLine::IsOption(argument);
  }
  argv.push_back(nullptr);

  Config config;
  CommandLine commandLine;
  commandLine.Parse(static_cast<int>(arguments.size()), argv.data(), &config);
  std::string value;
  config.GetKeyValue("p", value, ePriorityAny);
  config.HasKey("threads");
  return 0;
}
