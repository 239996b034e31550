// Stand-ins for DBGHELP.DLL, put beside a copy of the test program to show which library the
// crash handler loads and how it treats what it finds there:
//   RC_FAKE_WRITES  MiniDumpWriteDump writes "FAKE DUMP" and succeeds
//   RC_FAKE_FAILS   MiniDumpWriteDump writes nothing and fails with error 1234
//   (neither)       no MiniDumpWriteDump at all
#include <windows.h>

#if defined(RC_FAKE_WRITES) || defined(RC_FAKE_FAILS)
extern "C" __declspec(dllexport) BOOL WINAPI MiniDumpWriteDump(HANDLE, DWORD, HANDLE file, int,
                                                               const void*, const void*,
                                                               const void*) {
#if defined(RC_FAKE_WRITES)
  const char text[] = "FAKE DUMP";
  DWORD written = 0;
  return WriteFile(file, text, sizeof text - 1, &written, nullptr);
#else
  (void)file;
  SetLastError(1234);
  return FALSE;
#endif
}
#else
extern "C" __declspec(dllexport) int FakeDebugHelpWithoutDumps() { return 0; }
#endif
