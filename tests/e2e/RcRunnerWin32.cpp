// Runs rc.exe on Windows with CreateProcess: no shell between the test and the program, the
// streams redirected to files, the environment block built here, a time limit kept here.
#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "E2eFiles.h"
#include "RcRunner.h"
#include "WindowsCommandLine.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD kTimeLimitMilliseconds = 120000;

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && _strnicmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// This process's environment with the variables of the test put in (names ignore case).
std::string EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& variables) {
  std::string block;
  char* inherited = GetEnvironmentStringsA();
  for (const char* entry = inherited; entry != nullptr && *entry != '\0';
       entry += std::strlen(entry) + 1) {
    const std::string text(entry);
    // Entries such as "=C:=C:\work" name the current folder of a drive: their name starts after
    // the first character.
    const std::string name = text.substr(0, text.find('=', 1));
    bool replaced = false;
    for (const auto& variable : variables) {
      replaced = replaced || SameNameIgnoringCase(name, variable.first);
    }
    if (!replaced) block.append(text).push_back('\0');
  }
  if (inherited != nullptr) FreeEnvironmentStringsA(inherited);
  for (const auto& [name, value] : variables) block.append(name + "=" + value).push_back('\0');
  block.push_back('\0');
  return block;
}

HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES security {sizeof security, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The console streams are text: their lines end in CR LF on Windows.
std::string WithLineFeeds(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

// Under Wine a program now and then fails to start at all and leaves no line behind; rc always
// prints at least its banner, so a run that left both streams empty is such a failure.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

RcResult RcRunner::Run(const std::vector<std::string>& args, const fs::path& workDir) const {
  static const bool underWine = UnderWine();
  RcResult result = RunOnce(args, workDir);
  for (int attempt = 2; underWine && attempt <= 3 && result.out.empty() && result.err.empty(); ++attempt) {
    std::fprintf(stderr, "rc.exe left no output at all (Wine failed to start it?); starting it again\n");
    result = RunOnce(args, workDir);
  }
  return result;
}

RcResult RcRunner::RunOnce(const std::vector<std::string>& args, const fs::path& workDir) const {
  // Names of their own per run, so runs started side by side keep their streams apart.
  static std::atomic<int> runs{0};
  const std::string run = std::to_string(runs++);
  const fs::path outFile = root / (".rc_stdout" + run);
  const fs::path errFile = root / (".rc_stderr" + run);
  const std::string program = (BinDir() / kRcExecutable).string();
  std::string commandLine = QuoteArgument(program);
  for (const std::string& arg : args) commandLine += " " + QuoteArgument(arg);
  std::string environmentBlock = EnvironmentBlock(environment);
  const std::string folder = (workDir.empty() ? root : workDir).string();

  const HANDLE input = InheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE output = InheritableFile(outFile.string(), GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE error = InheritableFile(errFile.string(), GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOA startup {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  // The child inherits the error mode: a crash the program leaves to the system shows no box
  // that nobody would close.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  PROCESS_INFORMATION process {};
  const bool started =
      CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW, environmentBlock.data(), folder.c_str(), &startup,
                     &process) != 0;
  const DWORD startError = started ? 0 : GetLastError();
  CloseHandle(input);
  CloseHandle(output);
  CloseHandle(error);

  RcResult result;
  if (started) {
    if (WaitForSingleObject(process.hProcess, kTimeLimitMilliseconds) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(process.hProcess, &code);
      result.exitCode = static_cast<int>(code);
    } else {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  result.out = WithLineFeeds(ReadFile(outFile));
  result.err = WithLineFeeds(ReadFile(errFile));
  if (!started) {
    result.err += "cannot start " + program + " (error " + std::to_string(startError) + ")\n";
  }
  std::error_code ignored;
  fs::remove(outFile, ignored);
  fs::remove(errFile, ignored);
  return result;
}

#endif
