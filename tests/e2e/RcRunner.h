// Runs the built rc as a user would: a fresh folder holds a copy of the executable with the
// plug-ins, settings and sources a test lays out (settings and logs live beside the executable,
// so every test needs its own copy), and a run collects status, console output and files.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

/// The program's file name on this platform.
#ifdef _WIN32
inline constexpr const char* kRcExecutable = "rc.exe";
#else
inline constexpr const char* kRcExecutable = "rc";
#endif

struct RcResult {
  // The status rc returned; -1 when it was killed or ended for taking too long. On Windows a
  // crash ends the process with the exception's code as its status (0xC0000005 ...).
  int exitCode = -1;
  bool signaled = false;  // killed by a signal (POSIX)
  int signal = 0;         // which one, when signaled
  std::string out;        // standard output, "\n" ending its lines on every platform
  std::string err;        // standard error, the same
};

class RcRunner {
 public:
  /// Makes the folder <tmp>/rc_e2e_<n>/ with bin/rc (rc.exe) in it.
  RcRunner();
  /// Removes the folder, unless the environment variable RC_E2E_KEEP is set.
  ~RcRunner();
  RcRunner(const RcRunner&) = delete;
  RcRunner& operator=(const RcRunner&) = delete;

  /// The test's folder; sources and working folders go below it.
  const std::filesystem::path& Root() const { return root; }
  /// The folder holding rc (its exeFolder).
  std::filesystem::path BinDir() const { return root / "bin"; }

  /// Copies a test plug-in (e.g. "ZurozidoVavidareTestA.dll") beside rc.
  void AddPlugin(const std::string& fileName);
  /// Writes rc.ini beside rc.
  void WriteIni(const std::string& text);
  /// Writes a file (creating its folders); a relative path is taken below Root().
  std::filesystem::path WriteFile(const std::filesystem::path& path, const std::string& content);
  /// An environment variable for every later run (replacing an earlier value).
  void SetEnv(const std::string& name, const std::string& value);
  const std::vector<std::pair<std::string, std::string>>& Environment() const { return environment; }

  /// Runs bin/rc with `args` in `workDir` (Root() when empty), standard input empty, ended
  /// after two minutes.
  RcResult Run(const std::vector<std::string>& args,
               const std::filesystem::path& workDir = {}) const;
#ifndef _WIN32
  /// Runs bin/rc like Run, but with a terminal as its standard streams (through script(1)):
  /// `out` gets everything the terminal showed, both streams mixed as a person sees them.
  RcResult RunInTerminal(const std::vector<std::string>& args) const;
#endif

 private:
#ifdef _WIN32
  RcResult RunOnce(const std::vector<std::string>& args, const std::filesystem::path& workDir) const;
#endif
  std::filesystem::path root;
  std::vector<std::pair<std::string, std::string>> environment;
};

#ifndef _WIN32
/// Quotes a text for sh: single quotes, with every ' written as '\''.
std::string ShellQuote(const std::string& text);
#endif
