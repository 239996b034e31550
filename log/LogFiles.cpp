#include "log/LogFiles.h"

#include <cerrno>
#include <cstring>

namespace {

void CloseFile(FILE*& file) {
  if (file) {
    fclose(file);
    file = nullptr;
  }
}

}  // namespace

void LogFiles::Set(FILE* main, FILE* warnings, FILE* errorsFile) {
  FILE* const given[3] = {main, warnings, errorsFile};
  for (int i = 0; i < 3; ++i) {
    if (files[i] != given[i]) CloseFile(files[i]);
    files[i] = given[i];
    lastBlock[i] = 0;
  }
}

void LogFiles::SetNames(const std::string& main, const std::string& warnings,
                        const std::string& errorsName) {
  names[kMain] = main;
  names[kWarnings] = warnings;
  names[kErrors] = errorsName;
  for (bool& said : reported) said = false;
}

void LogFiles::Write(Which which, const char* data, size_t size, bool flush) {
  FILE* file = files[which];
  if (file == nullptr) return;
  // One fwrite per line or block (the Windows runtime wrote fputs lines at once).
  fwrite(data, 1, size, file);
  if (flush) fflush(file);
  Check(which);
}

void LogFiles::Flush(Which which) {
  if (files[which] == nullptr) return;
  fflush(files[which]);
  Check(which);  // a full disk shows when the buffer goes out
}

void LogFiles::AppendHeader(std::string& to, const char* prefix, const std::string& file) {
  to.append(prefix).append(
      "\r\n-----------------------------------------------------------------\r\n\r\n");
  to.append(prefix).append(file).append("\r\n");
}

void LogFiles::WriteBlockLine(Which which, uint64_t blockId, const std::string& file,
                              const char* prefix, const char* text) {
  if (files[which] == nullptr) return;
  std::string lines;
  if (lastBlock[which] != blockId) {
    AppendHeader(lines, prefix, file);
    lastBlock[which] = blockId;
  }
  lines.append(prefix).append("  ").append(text).append("\r\n");
  Write(which, lines.data(), lines.size(), true);
}

void LogFiles::WriteBlocks(Which which, const std::string& blocks) {
  if (blocks.empty() || files[which] == nullptr) return;
  Write(which, blocks.data(), blocks.size(), true);
  lastBlock[which] = 0;
}

void LogFiles::CloseInOrder() {
  CloseFile(files[kMain]);
  CloseFile(files[kErrors]);
  CloseFile(files[kWarnings]);
}

void LogFiles::Check(Which which) {
  FILE* file = files[which];
  if (!ferror(file)) return;
  const int error = errno;
  clearerr(file);
  if (reported[which] || names[which].empty()) return;
  reported[which] = true;
  errors[which] = error != 0 ? error : -1;
  pending = true;
}

std::string LogFiles::TakeFailureLines() {
  if (!pending) return {};
  pending = false;
  std::string lines;
  for (int i = 0; i < 3; ++i) {
    if (errors[i] == 0) continue;
    lines += "E: writing " + names[i] + " failed (" +
             (errors[i] > 0 ? std::string(strerror(errors[i])) : std::string("write error")) +
             "); its later lines are lost\n";
    errors[i] = 0;
  }
  return lines;
}
