# Cross build for 64-bit Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64-posix: the posix
# thread model, so std::thread and std::mutex work). The runtime is linked statically, so rc.exe,
# its plug-ins and the test programs need no compiler DLL beside them. Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RC_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RC_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RC_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${RC_MINGW_PREFIX}-windres)
set(CMAKE_AR ${RC_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${RC_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${RC_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian installs the 64-bit loader outside PATH; the wine wrapper script would pick it too but
# prints a hint about the missing 32-bit part on every start.
find_program(RC_WINE NAMES wine64 wine PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
if(NOT RC_WINE)
  find_program(RC_WINE NAMES wine64 wine)
endif()
# Every test runs under Wine in the build folder's own prefix (see wine-run.sh).
set(RC_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix of the tests")
if(RC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /bin/sh "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh" "${RC_WINEPREFIX}" "${RC_WINE}")
endif()
