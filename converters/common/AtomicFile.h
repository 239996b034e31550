// An output written so readers only ever see the old file or the complete new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Writes `bytes` to the temporary file `path` + `temporarySuffix` and renames it to `path`.
/// On any failure the temporary file is removed, an existing `path` is left untouched, and
/// `error` gives the reason. `temporarySuffix` must be unique among concurrent writers.
bool WriteFileAtomically(const std::string& path, const std::string& temporarySuffix,
                         const std::vector<uint8_t>& bytes, std::string& error);
