#include "driver/InfoRequest.h"

#include <string_view>

InfoRequest FindInfoRequest(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help" || argument == "/?" || argument == "-?") {
      return InfoRequest::Help;
    }
    if (argument == "--version" || argument == "/version") return InfoRequest::Version;
  }
  return InfoRequest::None;
}
