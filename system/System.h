// The operating-system layer: everything the rest of the program needs from the machine.
// One implementation per platform (posix/ on this machine); no other folder includes an OS header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

/// Native path separator ("/" on POSIX).
char NativeSeparator();

/// Full path of the running executable; empty on failure.
std::string ExecutablePath();

enum class FileKind { Missing, File, Folder };

/// What stands at `path` (symbolic links followed).
FileKind GetFileKind(const std::string& path);

/// max(birth time where known, last-write time) in seconds since 1970, low 32 bits; 0 when missing.
uint32_t GetFileTimestamp(const std::string& path);

/// Whole file content; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& content);

/// Creates one folder; false when it fails (also when it exists).
bool MakeFolder(const std::string& path);

/// Copies a file, overwriting the destination; false on any failure. A destination that is the
/// source itself (another spelling, a link) is left as it is and counts as copied.
bool CopyFile(const std::string& source, const std::string& destination);

/// Deletes a file; false when it fails.
bool DeleteFile(const std::string& path);

/// Current working folder without trailing separator; empty on failure.
std::string CurrentFolder();

/// Absolute, normalised form of `path` (need not exist); empty on failure.
std::string AbsolutePath(const std::string& path);

/// The same, with `currentFolder` (as CurrentFolder gives it) already read by the caller.
std::string AbsolutePath(const std::string& path, const std::string& currentFolder);

/// Whether two paths that differ only in letter case name the same file.
bool PathsIgnoreCase();

struct DirectoryEntry {
  std::string name;
  bool isFolder = false;
};

/// Entries of `folder` (empty: the current folder; ends in a separator or is empty) whose names
/// match `pattern` (case-insensitive "*" and "?", "*.*" matches all), "." and ".." left out,
/// sorted as CompareNamesForListing orders them. Empty when the folder cannot be read.
std::vector<DirectoryEntry> FindFiles(const std::string& folder, const std::string& pattern);

/// Identity of a folder (device and inode), so a walk can tell a folder it has seen; false when
/// the folder cannot be examined.
bool GetFolderIdentity(const std::string& folder, uint64_t& device, uint64_t& inode);

/// Loads a dynamic library by absolute path; null on failure (`error` says why).
void* LoadDynamicLibrary(const std::string& path, std::string& error);

/// Looks up an exported symbol; null when missing.
void* FindLibrarySymbol(void* library, const char* name);

/// Shows a message to whoever runs the program; never waits on POSIX.
void ShowMessageBox(const char* text, const char* caption);

/// Sets the console window title (only when standard output is a terminal).
void SetConsoleTitle(const char* title);

/// Text for an attached debugger; nothing on POSIX.
void DebugOutput(const char* text);

/// Milliseconds from a steady clock, 32 bits.
uint32_t TickCount();

/// Waits for one character on standard input (returns at once when it is closed).
void WaitForKey();

}  // namespace os

namespace os {

/// Adds the machine's physical cores to `totalCores` and those the process may run on to
/// `availableCores`, from the operating system's topology and affinity; adds nothing when the
/// system does not tell.
void CountCoresFromSystemInformation(uint32_t& totalCores, uint32_t& availableCores);

/// Available physical cores from processor identification and affinity masks; 0 where the
/// processor cannot be identified.
uint32_t CountCoresByProcessorIdentification();

}  // namespace os
