// The model formats the converter reads, by extension.
#pragma once

#include <cstddef>

/// The extensions the importer is registered for, in the order listed.
extern const char* const kModelExtensions[];
extern const size_t kModelExtensionCount;
