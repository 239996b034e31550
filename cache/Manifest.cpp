#include "cache/Manifest.h"

#include <sstream>

namespace {

constexpr const char* kVersionLine = "rc-cache-manifest 2";

bool IsSha256(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A name from a shared cache must stay below the target root: no absolute path, no drive,
// no "..", no back-slash.
bool IsSafeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find(':') != std::string::npos) {
    return false;
  }
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = name.find('/', start);
    const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

bool ReadText(std::istream& in, size_t length, std::string& text) {
  // Names and texts are short; a corrupt length must not allocate gigabytes.
  if (length > (size_t{1} << 20)) return false;
  text.assign(length, '\0');
  return length == 0 || static_cast<bool>(in.read(text.data(), static_cast<std::streamsize>(length)));
}

}  // namespace

std::string WriteManifest(const Manifest& manifest) {
  std::ostringstream out;
  out << kVersionLine << '\n';
  out << "key " << manifest.key << '\n';
  out << "preset " << manifest.presetHash << ' ' << manifest.presetSection.size() << '\n'
      << manifest.presetSection << '\n';
  out << "time " << manifest.convertMicroseconds << '\n';
  for (const CachedOutput& output : manifest.outputs) {
    out << "output " << output.size << ' ' << output.sha256 << ' ' << output.name.size() << '\n'
        << output.name << '\n';
  }
  for (const CachedRecord& record : manifest.records) {
    out << "record " << record.sourceKB << ' ' << record.destinationKB << ' '
        << record.preset.size() << ' ' << record.info.size() << '\n'
        << record.preset << record.info << '\n';
  }
  for (const CachedDependency& dependency : manifest.dependencies) {
    out << "dependency " << dependency.userKind << ' ' << dependency.usedKind << ' '
        << dependency.user.size() << ' ' << dependency.used.size() << '\n'
        << dependency.user << dependency.used << '\n';
  }
  out << "end\n";
  return out.str();
}

bool ReadManifest(const std::string& text, Manifest& manifest) {
  manifest = Manifest{};
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kVersionLine) return false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "end") {
      return !manifest.outputs.empty() && !manifest.presetHash.empty() && !manifest.key.empty() &&
             in.peek() == EOF;
    }
    if (kind == "key") {
      if (!(fields >> manifest.key) || !IsSha256(manifest.key)) return false;
    } else if (kind == "time") {
      if (!(fields >> manifest.convertMicroseconds)) return false;
    } else if (kind == "preset") {
      size_t length = 0;
      if (!(fields >> manifest.presetHash >> length) || !IsSha256(manifest.presetHash)) return false;
      if (!ReadText(in, length, manifest.presetSection) || in.get() != '\n') return false;
    } else if (kind == "output") {
      CachedOutput output;
      size_t length = 0;
      if (!(fields >> output.size >> output.sha256 >> length) || !IsSha256(output.sha256) ||
          output.size > kLargestCachedOutput) {
        return false;
      }
      if (!ReadText(in, length, output.name) || in.get() != '\n' || !IsSafeName(output.name)) {
        return false;
      }
      manifest.outputs.push_back(std::move(output));
    } else if (kind == "record") {
      CachedRecord record;
      size_t presetLength = 0;
      size_t infoLength = 0;
      if (!(fields >> record.sourceKB >> record.destinationKB >> presetLength >> infoLength)) {
        return false;
      }
      if (!ReadText(in, presetLength, record.preset) || !ReadText(in, infoLength, record.info) ||
          in.get() != '\n') {
        return false;
      }
      manifest.records.push_back(std::move(record));
    } else if (kind == "dependency") {
      CachedDependency dependency;
      size_t userLength = 0;
      size_t usedLength = 0;
      if (!(fields >> dependency.userKind >> dependency.usedKind >> userLength >> usedLength)) {
        return false;
      }
      for (const char role : {dependency.userKind, dependency.usedKind}) {
        if (role != 'p' && role != 's' && role != 'o') return false;
      }
      if (!ReadText(in, userLength, dependency.user) || !ReadText(in, usedLength, dependency.used) ||
          in.get() != '\n') {
        return false;
      }
      manifest.dependencies.push_back(std::move(dependency));
    } else {
      return false;
    }
  }
  return false;
}
