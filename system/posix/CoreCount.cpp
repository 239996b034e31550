// Counting physical cores on Linux: the kernel's topology and the process's affinity, and
// the processor-identification fallback for machines whose kernel does not tell.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dirent.h>
#include <sched.h>


#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "system/CoreCounting.h"
#include "system/ProcessorIdentification.h"
#include "system/Cores.h"
#include "system/NativeFiles.h"

namespace sys {

namespace {

const char kCpuFolder[] = "/sys/devices/system/cpu/";

// The CPU sets that affinity calls take, sized for the machine at hand.
class CpuSet {
 public:
  explicit CpuSet(int cpus) : cpus_(cpus), set_(CPU_ALLOC(cpus)), size_(CPU_ALLOC_SIZE(cpus)) {
    if (set_ != nullptr) {
      CPU_ZERO_S(size_, set_);
    }
  }
  ~CpuSet() {
    if (set_ != nullptr) {
      CPU_FREE(set_);
    }
  }
  CpuSet(const CpuSet&) = delete;
  CpuSet& operator=(const CpuSet&) = delete;
  bool valid() const { return set_ != nullptr; }
  cpu_set_t* get() { return set_; }
  size_t size() const { return size_; }
  cores::CpuMask ToMask() const {
    cores::CpuMask mask;
    for (int cpu = 0; cpu < cpus_; ++cpu) {
      if (CPU_ISSET_S(cpu, size_, set_)) {
        mask.Set(static_cast<unsigned>(cpu));
      }
    }
    return mask;
  }
  void Only(int cpu) {
    CPU_ZERO_S(size_, set_);
    CPU_SET_S(cpu, size_, set_);
  }

 private:
  int cpus_;
  cpu_set_t* set_;
  size_t size_;
};

// The set grows until the kernel's own mask fits into it.
std::optional<cores::CpuMask> ProcessAffinity() {
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    CpuSet set(cpus);
    if (!set.valid()) {
      return std::nullopt;
    }
    if (sched_getaffinity(0, set.size(), set.get()) == 0) {
      return set.ToMask();
    }
    if (errno != EINVAL) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string ReadText(const std::string& path) {
  std::string text;
  native::ReadWholeFile(path, text);
  return text;
}

int ReadNumber(const std::string& path) {
  const std::string text = ReadText(path);
  if (text.empty()) {
    return -1;
  }
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return end == text.c_str() || value < 0 ? -1 : static_cast<int>(value);
}

bool ParseCpuFolderName(const char* name, unsigned& cpu) {
  if (std::strncmp(name, "cpu", 3) != 0 || name[3] == '\0') {
    return false;
  }
  unsigned value = 0;
  for (const char* c = name + 3; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || value > (1u << 20)) {
      return false;
    }
    value = value * 10 + static_cast<unsigned>(*c - '0');
  }
  cpu = value;
  return true;
}

std::vector<cores::LogicalProcessorTopology> ReadTopology() {
  std::vector<cores::LogicalProcessorTopology> processors;
  DIR* folder = opendir(kCpuFolder);
  if (folder == nullptr) {
    return processors;
  }
  while (const dirent* entry = readdir(folder)) {
    cores::LogicalProcessorTopology processor;
    if (!ParseCpuFolderName(entry->d_name, processor.cpu)) {
      continue;
    }
    const std::string topology = std::string(kCpuFolder) + entry->d_name + "/topology/";
    processor.coreSiblings = ReadText(topology + "core_cpus_list");
    if (processor.coreSiblings.empty()) {
      processor.coreSiblings = ReadText(topology + "thread_siblings_list");
    }
    processor.package = ReadNumber(topology + "physical_package_id");
    processor.die = ReadNumber(topology + "die_id");
    processor.core = ReadNumber(topology + "core_id");
    processors.push_back(processor);
  }
  closedir(folder);
  return processors;
}

}  // namespace

void CountCoresFromSystemInformation(uint32_t& totalCores, uint32_t& availableCores) {
  const std::vector<cores::ProcessorRecord> records =
      cores::CoreRecordsFromTopology(ReadTopology());
  if (records.empty()) {
    return;
  }
  // Without an affinity answer every core is taken as usable, as the process is not known to
  // be restricted.
  cores::CpuMask affinity;
  if (const std::optional<cores::CpuMask> mask = ProcessAffinity()) {
    affinity = *mask;
  } else {
    for (const cores::ProcessorRecord& record : records) {
      for (unsigned cpu : record.mask.Members()) {
        affinity.Set(cpu);
      }
    }
  }
  const cores::CoreCounts counts = cores::CountCores(records, affinity);
  totalCores += counts.total;
  availableCores += counts.available;
}

#if defined(__i386__) || defined(__x86_64__)

namespace {

// Runs the calling thread on each processor of `mask` in turn to read its identifier, then
// gives the thread its own affinity back.
std::vector<cores::ApicRecord> ReadApicIds(const cores::CpuMask& mask) {
  std::vector<cores::ApicRecord> records;
  const std::vector<unsigned> cpus = mask.Members();
  if (cpus.size() == 1 && cpus.front() == 0) {
    records.push_back(cores::ApicRecord{0, 0});
    return records;
  }
  const int setCpus = static_cast<int>(cpus.back()) + 1;
  CpuSet saved(setCpus);
  CpuSet pinned(setCpus);
  if (!saved.valid() || !pinned.valid() ||
      sched_getaffinity(0, saved.size(), saved.get()) != 0) {
    return records;
  }
  for (unsigned cpu : cpus) {
    pinned.Only(static_cast<int>(cpu));
    if (sched_setaffinity(0, pinned.size(), pinned.get()) != 0) {
      continue;
    }
    sched_yield();
    records.push_back(cores::ApicRecord{cpu, processor::CurrentApicId()});
  }
  sched_setaffinity(0, saved.size(), saved.get());
  sched_yield();
  return records;
}

}  // namespace

uint32_t CountCoresByProcessorIdentification() {
  const std::optional<cores::CpuMask> mask = ProcessAffinity();
  if (!mask || mask->Empty()) {
    return 0;
  }
  const processor::PackageLayout layout = processor::ReadPackageLayout();
  return cores::CountCoresFromApicIds(layout.logicalPerPackage, layout.coresPerPackage,
                                      ReadApicIds(*mask), *mask);
}

#else

uint32_t CountCoresByProcessorIdentification() { return 0; }

#endif

}  // namespace sys
