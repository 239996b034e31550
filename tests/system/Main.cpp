// The tests of the OS layer. On Windows the program doubles as the crashing child of the crash
// handler's tests:
//   system_tests --crash-child <how> <name | ->
// installs the handler with that name ("-": none) and crashes as asked.
#include <gtest/gtest.h>

#ifdef _WIN32

#include "system/win32/WinApi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "system/CrashHandler.h"

namespace {

void Fault() {
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
}

// Each frame stays alive across the call below it, so no optimiser can make this a loop; the
// stack ends long before the depth does.
__attribute__((noinline)) int Recurse(volatile char* previous, unsigned depth) {
  volatile char frame[4096];
  frame[0] = previous != nullptr ? static_cast<char>(previous[0] + 1) : 0;
  if (depth == 0) {
    return frame[0];
  }
  return Recurse(frame, depth - 1) + frame[1];
}

int RunCrashChild(const char* how, const char* name) {
  // No error dialog of the system after a crash the handler leaves to it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  CrashHandler handler(std::strcmp(name, "-") == 0 ? nullptr : name);
  if (std::strcmp(how, "fault") == 0) {
    Fault();
  } else if (std::strcmp(how, "overflow") == 0) {
    return Recurse(nullptr, 1u << 30);
  } else if (std::strcmp(how, "throw") == 0) {
    throw std::runtime_error("nobody catches this");
  } else if (std::strcmp(how, "throw-on-thread") == 0) {
    std::thread([] { throw std::runtime_error("nobody catches this either"); }).join();
  } else if (std::strcmp(how, "abort") == 0) {
    std::abort();
  } else if (std::strcmp(how, "caught") == 0) {
    try {
      throw std::runtime_error("caught");
    } catch (const std::exception&) {
      return 7;
    }
  }
  return 3;
}

}  // namespace

#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  if (argc == 4 && std::strcmp(argv[1], "--crash-child") == 0) {
    return RunCrashChild(argv[2], argv[3]);
  }
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
