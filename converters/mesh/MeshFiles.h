// Whole files in and out: the model's files are read whole (the importer is given bytes), and
// an output is written so readers see the old file or the complete new one, never a part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Reads the whole file at `path`. False with `error` set when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

/// Writes `bytes` to `path` + `temporarySuffix` and renames that over `path`. On failure the
/// temporary file is removed, an existing `path` is left as it was, and `error` says why.
bool WriteFileAtomically(const std::string& path, const std::string& temporarySuffix, const std::vector<uint8_t>& bytes,
                         std::string& error);
