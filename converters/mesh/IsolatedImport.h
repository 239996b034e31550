// The import in a process of its own. Assimp is a large parser of hostile files, and the
// Debian build in use crashes on some malformed ones (null reads in the glTF reader, a double
// free in the FBX reader, found by fuzzing): a crash there must fail one model, not the run.
// The child's memory is also held to the conversion's reservation, so a file that makes the
// importer allocate on claims it does not back fails instead of taking the machine's memory.
// POSIX only (fork); the converter is not built for Windows.
#pragma once

#include <cstdint>
#include <string>

#include "ModelWire.h"

/// Imports the model file `path` (ImportModel, the model's files read within
/// `allowanceBytes`) in a child process that may allocate about `memoryLimitBytes`.
ImportOutcome ImportModelIsolated(const std::string& path, uint64_t allowanceBytes, uint64_t memoryLimitBytes);

/// The same for the model file `name` held in memory (its references are not followed).
ImportOutcome ImportModelBytesIsolated(const std::string& name, const uint8_t* data, size_t size,
                                       uint64_t memoryLimitBytes);

/// `hook` runs first in every import's child process (null: nothing). Set before imports run.
void SetImportChildHook(void (*hook)());
