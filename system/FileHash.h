// The content hash of a file, read through a Disk.
#pragma once

#include <cstdint>
#include <string>

#include "system/Disk.h"

/// HashBytes of the whole file; false when it cannot be read.
bool HashFile(Disk& disk, const std::string& path, uint64_t& hash);
