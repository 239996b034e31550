// The import helper's own side of the OS: its limits, its standard streams, its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Holds this process to `bytes` more data (heap and private mappings) than it holds now, and
/// to no core file.
void LimitThisProcess(uint64_t bytes);

/// All of standard input. False when it cannot be read.
bool ReadStandardInput(std::vector<uint8_t>& bytes);

/// All of `bytes` to standard output. False when they cannot be written.
bool WriteStandardOutput(const std::vector<uint8_t>& bytes);

/// Ends the process at once with `code`: no destructors, no atexit handlers (freeing a large
/// model only costs time at the end).
[[noreturn]] void EndProcess(int code);

/// The folder of the program or library that holds this code, ending in "/"; empty when
/// unknown.
std::string FolderOfThisCode();
