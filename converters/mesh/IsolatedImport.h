// The import in a process of its own: the helper program `rc-mesh-import`, installed beside the
// plug-in. Assimp is a large parser of hostile files, and the Debian build in use crashes on
// some malformed ones (null reads in the glTF reader, a double free in the FBX reader, found by
// fuzzing): a crash there must fail one model, not the run. The helper's memory is held to the
// conversion's reservation, so a file that makes a reader allocate on claims it does not back
// fails instead of taking the machine's memory, and a reader that does not finish is stopped.
// POSIX only; the converter is not built for Windows.
#pragma once

#include <cstdint>
#include <string>

#include "ModelWire.h"

/// The helper's name, beside the plug-in (or the program that links the converter).
extern const char* const kImportHelperName;

/// Imports the model file `path` (ImportModel, the model's files read within
/// `allowanceBytes`) in the helper, which may allocate about `memoryLimitBytes`.
ImportOutcome ImportModelIsolated(const std::string& path, uint64_t allowanceBytes, uint64_t memoryLimitBytes);

/// The same for the model file `name` held in memory (its references are not followed).
ImportOutcome ImportModelBytesIsolated(const std::string& name, const uint8_t* data, size_t size,
                                       uint64_t memoryLimitBytes);
