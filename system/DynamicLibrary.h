// Plug-in libraries: loaded by absolute path, never unloaded.
#pragma once

#include <string>

namespace sys {

/// Loads a dynamic library by absolute path (plug-ins), or a system library by its soname
/// (found as the dynamic linker finds it); null on failure (`error` says why).
void* LoadDynamicLibrary(const std::string& path, std::string& error);

/// Looks up an exported symbol; null when missing.
void* FindLibrarySymbol(void* library, const char* name);

}  // namespace sys

namespace sys {

/// The file of the loaded library (or executable) that holds `address`; empty when unknown.
std::string LibraryPathOfAddress(const void* address);

}  // namespace sys
