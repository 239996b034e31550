// Plug-in libraries: loaded by absolute path, never unloaded.
#pragma once

#include <string>

namespace sys {

/// Loads a dynamic library by absolute path (plug-ins), or a system library by its soname
/// (found as the dynamic linker finds it); null on failure (`error` says why).
void* LoadDynamicLibrary(const std::string& path, std::string& error);

/// Looks up an exported symbol; null when missing.
void* FindLibrarySymbol(void* library, const char* name);

/// Looks up the function `name` into `function`; when it is missing, `missing` gets the first
/// name that was (the caller checks once after a whole table of them).
template <typename Function>
bool FindLibraryFunction(void* library, const char* name, Function& function, std::string& missing) {
  function = reinterpret_cast<Function>(FindLibrarySymbol(library, name));
  if (function == nullptr && missing.empty()) missing = name;
  return function != nullptr;
}

}  // namespace sys

namespace sys {

/// The file of the loaded library (or executable) that holds `address`; empty when unknown.
std::string LibraryPathOfAddress(const void* address);

}  // namespace sys
