// Child processes on Windows: CreateProcess with inherited handles for the standard streams.
#ifdef _WIN32

#include "ChildProcess.h"

#include "system/win32/WinApi.h"

#include "base/PathText.h"
#include "system/Clock.h"
#include "system/Console.h"
#include "system/Cores.h"
#include "system/DynamicLibrary.h"
#include "system/Executable.h"
#include "system/NativeFiles.h"
#include "TempFolder.h"
#include "WindowsCommandLine.h"

namespace {

HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES security {sizeof security, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workFolder) {
  ChildResult result;
  TempFolder streams;
  const std::string errPath = streams.Path("stderr.txt");
  const HANDLE input = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE error = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  std::string commandLine = QuoteArgument(program);
  for (const std::string& argument : arguments) {
    commandLine += " " + QuoteArgument(argument);
  }
  STARTUPINFOA startup {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = error;
  startup.hStdError = error;
  PROCESS_INFORMATION process {};
  result.started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                  nullptr, workFolder.c_str(), &startup, &process) != 0;
  CloseHandle(input);
  CloseHandle(error);
  if (!result.started) {
    return result;
  }
  if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
    result.timedOut = true;
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.exitCode = code;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  sys::native::ReadWholeFile(errPath, result.err);
  return result;
}

#endif
