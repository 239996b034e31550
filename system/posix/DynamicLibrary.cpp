// Dynamic libraries on POSIX. Libraries stay loaded for the process life: converters they
// registered are used up to the end, so they are never closed.
#include <dlfcn.h>

#include "system/DynamicLibrary.h"

namespace sys {

void* LoadDynamicLibrary(const std::string& path, std::string& error) {
  error.clear();
  dlerror();
  void* library = dlopen(path.c_str(), RTLD_NOW);
  if (library == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "unknown error";
  }
  return library;
}

void* FindLibrarySymbol(void* library, const char* name) {
  if (library == nullptr || name == nullptr) {
    return nullptr;
  }
  return dlsym(library, name);
}

}  // namespace sys

namespace sys {

std::string LibraryPathOfAddress(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

}  // namespace sys
