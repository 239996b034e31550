// An import's outcome as bytes: the isolated import sends it from its process to the converter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MeshModel.h"

struct ImportOutcome {
  bool ok = false;
  std::string error;  // why not, when not ok
  MeshModel model;
  std::vector<std::string> filesRead;  // every file the importer read, the model's own first
  uint64_t bytesRead = 0;
};

std::vector<uint8_t> EncodeOutcome(const ImportOutcome& outcome);
/// False when `bytes` are not a whole encoded outcome.
bool DecodeOutcome(const std::vector<uint8_t>& bytes, ImportOutcome& outcome);
