// Whole files in and out: the model's files are read whole (the importer is given bytes), and
// an output is written so readers see the old file or the complete new one, never a part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/AtomicFile.h"

/// Reads the whole file at `path`. False with `error` set when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

