// The Windows headers for the Win32 back-end, with the macros that would rename functions of
// the sys:: layer (CopyFile, DeleteFile, SetConsoleTitle) taken back out.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CopyFile
#undef DeleteFile
#undef SetConsoleTitle
