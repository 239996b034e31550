// What a model's files hold before the importer reads them, for the memory estimate.
#pragma once

#include <cstdint>
#include <string>

struct ModelBytes {
  uint64_t text = 0;    // in formats written as text, whose vertices take few bytes in the file
  uint64_t binary = 0;  // in binary formats and a glTF's external buffers
};

/// The bytes of the model file `path` and of the external buffers a glTF file declares
/// (`buffers[].byteLength` of those with a file uri); false with `error` set when the model file
/// cannot be read.
bool ModelBytesClaimed(const std::string& path, const std::string& extension, ModelBytes& bytes, std::string& error);
