// File helpers of the end-to-end tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

/// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
/// Writes the bytes, creating missing folders.
void WriteTextFile(const std::filesystem::path& path, const std::string& content);
/// Every regular file below `folder`, as sorted relative paths with "/".
std::vector<std::string> ListFiles(const std::filesystem::path& folder);
/// `path` with every "/" turned into the native separator: how the program writes a path where
/// it puts the separator itself (given "src", it lists "src\a.tst" on Windows).
std::string NativePath(std::string path);
/// Moves the file's last-write time `seconds` into the future (a birth time cannot be set back,
/// so an output is made newer rather than its source older).
void SetLaterWriteTime(const std::filesystem::path& path, int seconds);
