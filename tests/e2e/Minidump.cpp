#include "Minidump.h"

#include <cstring>

namespace {

constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kExceptionStream = 6;
constexpr size_t kModuleRecordSize = 108;  // MINIDUMP_MODULE, packed to 4 bytes

// Little-endian reads that fail instead of running past the end.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool U32(uint64_t at, uint32_t& value) const { return Read(at, &value, sizeof value); }
  bool U64(uint64_t at, uint64_t& value) const { return Read(at, &value, sizeof value); }
  bool Utf16(uint64_t at, uint32_t byteLength, std::string& text) const {
    if (at > bytes_.size() || byteLength > bytes_.size() - at) return false;
    text.clear();
    for (uint32_t i = 0; i + 1 < byteLength; i += 2) text += bytes_[at + i];
    return true;
  }

 private:
  bool Read(uint64_t at, void* value, size_t size) const {
    if (at > bytes_.size() || size > bytes_.size() - at) return false;
    std::memcpy(value, bytes_.data() + at, size);
    return true;
  }
  const std::string& bytes_;
};

bool ReadModules(const Reader& reader, uint64_t at, std::vector<MinidumpModule>& modules) {
  uint32_t count = 0;
  if (!reader.U32(at, count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t record = at + 4 + static_cast<uint64_t>(i) * kModuleRecordSize;
    MinidumpModule module;
    uint32_t nameRva = 0;
    uint32_t nameLength = 0;
    if (!reader.U64(record, module.base) || !reader.U32(record + 8, module.size) ||
        !reader.U32(record + 20, nameRva) || !reader.U32(nameRva, nameLength) ||
        !reader.Utf16(nameRva + 4u, nameLength, module.path)) {
      return false;
    }
    modules.push_back(module);
  }
  return true;
}

}  // namespace

std::string Minidump::ModuleAt(uint64_t address) const {
  for (const MinidumpModule& module : modules) {
    if (address >= module.base && address - module.base < module.size) {
      return module.path.substr(module.path.find_last_of("\\/") + 1);
    }
  }
  return "";
}

Minidump ParseMinidump(const std::string& bytes) {
  Minidump dump;
  const Reader reader(bytes);
  uint32_t streams = 0;
  uint32_t directory = 0;
  if (bytes.rfind("MDMP", 0) != 0 || !reader.U32(8, streams) || !reader.U32(12, directory)) {
    return dump;
  }
  bool exceptionFound = false;
  for (uint32_t i = 0; i < streams; ++i) {
    const uint64_t entry = directory + static_cast<uint64_t>(i) * 12;
    uint32_t type = 0;
    uint32_t rva = 0;
    if (!reader.U32(entry, type) || !reader.U32(entry + 8, rva)) return dump;
    if (type == kExceptionStream) {
      // ThreadId, alignment, then the record: code, flags, nested record, address.
      if (!reader.U32(rva + 8u, dump.exceptionCode) ||
          !reader.U64(rva + 24u, dump.exceptionAddress)) {
        return dump;
      }
      exceptionFound = true;
    } else if (type == kModuleListStream && !ReadModules(reader, rva, dump.modules)) {
      return dump;
    }
  }
  dump.valid = exceptionFound;
  return dump;
}
