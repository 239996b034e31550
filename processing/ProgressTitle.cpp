#include "processing/ProgressTitle.h"

#include <cstdio>

namespace {

constexpr size_t kTitleBufferSize = 256;

}  // namespace

std::string FormatProgressTitle(size_t index, size_t count, const std::string& entry) {
  const int percent = count == 0 ? 0 : static_cast<int>(index * 100 / count);
  char title[kTitleBufferSize];
  if (std::snprintf(title, sizeof(title), "Progress: %3d%% %s", percent, entry.c_str()) < 0) {
    title[0] = '\0';
  }
  // A file name may hold control bytes; in a terminal's title sequence an ESC or BEL of its own
  // would end the title and reach the terminal as commands.
  for (char* c = title; *c != '\0'; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7F) *c = ' ';
  }
  return title;
}
