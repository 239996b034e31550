#include "stats/Statistics.h"

#include <algorithm>
#include <numeric>

#include "base/PathText.h"
#include "system/ThreadWork.h"

namespace {

uint32_t BytesToKB(uint32_t bytes) {
  // 64-bit, so sizes just below 4 GiB do not wrap to 0 KB.
  return static_cast<uint32_t>((static_cast<uint64_t>(bytes) + 1023) / 1024);
}

// Output size as a percentage of the source size; 64-bit so outputs above about 40 GB do not
// wrap, and 0 for an empty source rather than a division by zero.
unsigned long long Percentage(const FileSizeRecord& record) {
  if (record.sourceKB == 0) return 0;
  return static_cast<unsigned long long>(record.destinationKB) * 100 / record.sourceKB;
}

// Record positions ordered by `key`, equal keys in collection order.
template <typename Key>
std::vector<size_t> StableOrder(const std::vector<FileSizeRecord>& records, Key key) {
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return key(records[a]) < key(records[b]); });
  return order;
}

}  // namespace

void Statistics::SetReportPosition(uint64_t position) {
  if (sys::ThreadWork* work = sys::CurrentThreadWork()) work->reportPosition = position;
}

void Statistics::AddDependency(const char* userFile, const char* usedFile) {
  const sys::ThreadWork* work = sys::CurrentThreadWork();
  const uint64_t reportPosition = work != nullptr ? work->reportPosition : 0;
  std::lock_guard<std::mutex> lock(mutex);
  dependencies.emplace(std::make_pair(std::string(usedFile), reportPosition), userFile);
}

void Statistics::AddEntry(const char* key, const char* value1, const char* value2) {
  std::lock_guard<std::mutex> lock(mutex);
  entries.emplace(key, std::make_pair(std::string(value1), std::string(value2)));
}

FileSizeRecord Statistics::MakeFileSizeRecord(const char* outputPath, uint32_t sourceBytes,
                                              uint32_t outputBytes, const char* preset,
                                              const char* info) {
  FileSizeRecord record;
  record.sourceKB = BytesToKB(sourceBytes);
  record.destinationKB = BytesToKB(outputBytes);
  record.info = info != nullptr ? info : "";
  record.destinationPath = outputPath;
  record.preset = preset != nullptr ? preset : "";
  return record;
}

void Statistics::WriteDependencyReport(FILE* file) const {
  std::lock_guard<std::mutex> lock(mutex);
  const std::string* previous = nullptr;
  for (const auto& [key, user] : dependencies) {
    const std::string& used = key.first;
    if (previous == nullptr || *previous != used) {
      std::fprintf(file, "\r\n'%s'\r\n", used.c_str());
      previous = &used;
    }
    std::fprintf(file, "    used by: '%s'\r\n", user.c_str());
  }
  std::fprintf(file, "\r\n");
  std::fprintf(file,
               "------------------------------------------------------------------------------"
               "\r\n");
  std::fprintf(file, "\r\nall used files:\r\n\r\n");
  const std::string* listed = nullptr;
  for (const auto& [key, user] : dependencies) {
    if (listed != nullptr && *listed == key.first) continue;
    std::fprintf(file, "  '%s'\r\n", key.first.c_str());
    listed = &key.first;
  }
}

void Statistics::WritePresetReport(FILE* file) const {
  std::vector<size_t> order =
      StableOrder(fileSizes, [](const FileSizeRecord& r) -> const std::string& { return r.preset; });
  std::fprintf(file, "preset usage:\r\n\r\n");
  const std::string* previous = nullptr;
  for (size_t index : order) {
    const FileSizeRecord& record = fileSizes[index];
    if (previous == nullptr || *previous != record.preset) {
      std::fprintf(file, "\r\n  PRESET %s:\r\n", record.preset.c_str());
      previous = &record.preset;
    }
    std::fprintf(file, "    %3llu%% '%s' %u KB -> %u KB \r\n", Percentage(record),
                 record.destinationPath.c_str(), static_cast<unsigned>(record.sourceKB),
                 static_cast<unsigned>(record.destinationKB));
  }
}

namespace {

// A tab or line break inside a name would shift the table's columns or rows; the converter's
// info keeps its tabs, which are its columns.
std::string CellText(const std::string& text, bool keepTabs) {
  std::string cell = text;
  for (char& c : cell) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 || byte == 0x7F) && !(keepTabs && c == '\t')) c = ' ';
  }
  return cell;
}

}  // namespace

void Statistics::WriteFileSizeTable(FILE* file) const {
  std::fprintf(file,
               "DestFileSizeInKB\tDestFileName\tPreset\tWidth\tHeight\tAlpha\tMips\t"
               "MemInKB(in Memory)\tFormat\tReduce\tAttachedMemInKB(e.g. Alpha of 3dC)\t"
               "DestFilePath\r\n");
  std::fprintf(file,
               "---------------------------------------------------------------------------------"
               "-------------<in Excel friendly format>\r\n");
  std::vector<size_t> order =
      StableOrder(fileSizes, [](const FileSizeRecord& r) { return r.destinationKB; });
  for (size_t index : order) {
    const FileSizeRecord& record = fileSizes[index];
    std::fprintf(file, "%u\t%s\t%s\t%s\t%s\r\n", static_cast<unsigned>(record.destinationKB),
                 CellText(GetFileName(record.destinationPath), false).c_str(),
                 CellText(record.preset, false).c_str(), CellText(record.info, true).c_str(),
                 CellText(GetFolder(record.destinationPath), false).c_str());
  }
}
