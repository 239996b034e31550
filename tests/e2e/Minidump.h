// What the end-to-end tests read from a Windows minidump: the exception and the loaded modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MinidumpModule {
  uint64_t base = 0;
  uint32_t size = 0;
  std::string path;  // the module's path, its UTF-16 cut to bytes (ASCII paths stay whole)
};

struct Minidump {
  bool valid = false;  // the signature, a stream directory and an exception stream were found
  uint32_t exceptionCode = 0;
  uint64_t exceptionAddress = 0;
  std::vector<MinidumpModule> modules;

  /// The file name of the module that holds `address`; empty when none does.
  std::string ModuleAt(uint64_t address) const;
};

/// Reads the exception and module list streams; every read is bounds-checked.
Minidump ParseMinidump(const std::string& bytes);
