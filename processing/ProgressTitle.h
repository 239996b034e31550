// The console title that shows how far a file list has come.
#pragma once

#include <cstddef>
#include <string>

/// "Progress: %3d%% %s" for file `index` of `count` (percent truncated, so never 100), cut to
/// 255 characters, control bytes of the entry shown as blanks.
std::string FormatProgressTitle(size_t index, size_t count, const std::string& entry);
