// Which file or folder a path names, as the volume and file index tell it.
#pragma once

#include <cstdint>
#include <string>

namespace sys::win32 {

struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
};

/// The identity of the file or folder at `path`; false when it cannot be opened.
bool GetFileIdentity(const std::string& path, FileIdentity& identity);

}  // namespace sys::win32
