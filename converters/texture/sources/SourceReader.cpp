#include "sources/SourceReader.h"

#include <algorithm>
#include <cstring>

std::vector<uint8_t> SourceReader::Head(size_t count) {
  std::vector<uint8_t> head;
  if (!ReadSome(0, count, head)) head.clear();
  return head;
}

bool SourceReader::ReadSome(uint64_t offset, size_t count, std::vector<uint8_t>& to) {
  uint64_t size = Size();
  size_t available = offset < size ? static_cast<size_t>(std::min<uint64_t>(count, size - offset)) : 0;
  to.resize(available);
  return available == 0 || Read(offset, available, to.data());
}

bool MemorySourceReader::Read(uint64_t offset, size_t count, uint8_t* to) {
  if (offset > bytes.size() || count > bytes.size() - offset) return false;
  if (count != 0) std::memcpy(to, bytes.data() + offset, count);
  return true;
}
