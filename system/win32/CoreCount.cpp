// Counting physical cores on Windows: the system's logical-processor information and the
// process's affinity, and the processor-identification fallback for systems without it.

#include <cstring>
#include <vector>

#include "system/CoreCounting.h"
#include "system/ProcessorIdentification.h"
#include "system/Cores.h"
#include "system/win32/WinApi.h"

namespace sys {

namespace {

using GetLogicalProcessorInformationFunction = BOOL(WINAPI*)(
    PSYSTEM_LOGICAL_PROCESSOR_INFORMATION, PDWORD);
using VerifyVersionInfoFunction = BOOL(WINAPI*)(LPOSVERSIONINFOEXA, DWORD, DWORDLONG);
using VerSetConditionMaskFunction = ULONGLONG(WINAPI*)(ULONGLONG, DWORD, BYTE);

// Looked up by name, never linked: older systems lack them and the program must still start.
template <typename Function>
Function Kernel32Function(const char* name) {
  const HMODULE kernel32 = GetModuleHandleA("kernel32");
  if (kernel32 == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel32, name)));
}

bool IsOsVersion6OrLater() {
  const auto verifyVersionInfo = Kernel32Function<VerifyVersionInfoFunction>("VerifyVersionInfoA");
  const auto setConditionMask =
      Kernel32Function<VerSetConditionMaskFunction>("VerSetConditionMask");
  if (verifyVersionInfo == nullptr || setConditionMask == nullptr) {
    return false;
  }
  OSVERSIONINFOEXA version {};
  version.dwOSVersionInfoSize = sizeof version;
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 0;
  version.wServicePackMajor = 0;
  version.wServicePackMinor = 0;
  ULONGLONG conditions = 0;
  conditions = setConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
  conditions = setConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
  conditions = setConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  conditions = setConditionMask(conditions, VER_SERVICEPACKMINOR, VER_GREATER_EQUAL);
  return verifyVersionInfo(&version,
                           VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR |
                               VER_SERVICEPACKMINOR,
                           conditions) != 0;
}

cores::Relationship ToRelationship(LOGICAL_PROCESSOR_RELATIONSHIP relationship) {
  switch (relationship) {
    case RelationProcessorCore: return cores::Relationship::ProcessorCore;
    case RelationCache: return cores::Relationship::Cache;
    case RelationProcessorPackage: return cores::Relationship::Package;
    case RelationNumaNode: return cores::Relationship::NumaNode;
    default: return cores::Relationship::Other;
  }
}

std::vector<cores::ProcessorRecord> ReadProcessorRecords() {
  std::vector<cores::ProcessorRecord> records;
  const auto getInformation =
      Kernel32Function<GetLogicalProcessorInformationFunction>("GetLogicalProcessorInformation");
  if (getInformation == nullptr || !IsOsVersion6OrLater()) {
    return records;
  }
  DWORD length = 0;
  getInformation(nullptr, &length);
  if (length == 0) {
    return records;
  }
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> buffer(
      length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
  length = static_cast<DWORD>(buffer.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  if (getInformation(buffer.data(), &length) == 0) {
    return records;
  }
  const size_t count = length / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
  for (size_t i = 0; i < count; ++i) {
    records.push_back(cores::ProcessorRecord{
        ToRelationship(buffer[i].Relationship),
        cores::CpuMask::FromBits(static_cast<uint64_t>(buffer[i].ProcessorMask))});
  }
  return records;
}

bool ProcessAndSystemMasks(uint64_t& process, uint64_t& system) {
  DWORD_PTR processMask = 0;
  DWORD_PTR systemMask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) == 0) {
    return false;
  }
  process = processMask;
  system = systemMask;
  return true;
}

}  // namespace

void CountCoresFromSystemInformation(uint32_t& totalCores, uint32_t& availableCores) {
  const std::vector<cores::ProcessorRecord> records = ReadProcessorRecords();
  if (records.empty()) {
    return;
  }
  // Without an affinity answer every core is taken as usable, as the process is not known to
  // be restricted.
  uint64_t process = 0;
  uint64_t system = 0;
  cores::CpuMask affinity = cores::CpuMask::FromBits(~uint64_t{0});
  if (ProcessAndSystemMasks(process, system)) {
    affinity = cores::CpuMask::FromBits(process);
  }
  const cores::CoreCounts counts = cores::CountCores(records, affinity);
  totalCores += counts.total;
  availableCores += counts.available;
}

namespace {

// Runs the calling thread on each processor of `mask` in turn to read its identifier, then
// gives the thread its own affinity back.
std::vector<cores::ApicRecord> ReadApicIds(uint64_t mask) {
  std::vector<cores::ApicRecord> records;
  if (mask == 1) {
    records.push_back(cores::ApicRecord{0, 0});
    return records;
  }
  const HANDLE thread = GetCurrentThread();
  DWORD_PTR previous = 0;
  for (unsigned cpu = 0; cpu < 64; ++cpu) {
    const uint64_t bit = uint64_t{1} << cpu;
    if ((mask & bit) == 0) {
      continue;
    }
    const DWORD_PTR before = SetThreadAffinityMask(thread, static_cast<DWORD_PTR>(bit));
    if (before == 0) {
      continue;
    }
    if (previous == 0) {
      previous = before;
    }
    Sleep(0);
    records.push_back(cores::ApicRecord{cpu, processor::CurrentApicId()});
  }
  if (previous != 0) {
    SetThreadAffinityMask(thread, previous);
    Sleep(0);
  }
  return records;
}

}  // namespace

uint32_t CountCoresByProcessorIdentification() {
  uint64_t process = 0;
  uint64_t system = 0;
  if (!ProcessAndSystemMasks(process, system) || process == 0) {
    return 0;
  }
  const processor::PackageLayout layout = processor::ReadPackageLayout();
  return cores::CountCoresFromApicIds(layout.logicalPerPackage, layout.coresPerPackage,
                                      ReadApicIds(process), cores::CpuMask::FromBits(process));
}

}  // namespace sys
