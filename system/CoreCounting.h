// Counting physical processor cores from plain descriptions of the machine, apart from the
// queries that gather them, so every kind of machine can be fed to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cores {

/// A set of logical processors by number, of any size.
class CpuMask {
 public:
  CpuMask() = default;
  /// The processors of the low bits of `bits` (bit n is processor n).
  static CpuMask FromBits(uint64_t bits);
  void Set(unsigned cpu);
  bool Test(unsigned cpu) const;
  bool Intersects(const CpuMask& other) const;
  bool Empty() const;
  /// Number of processors in the set.
  unsigned Count() const;
  /// Processors in ascending order.
  std::vector<unsigned> Members() const;
  bool operator==(const CpuMask& other) const;
  bool operator<(const CpuMask& other) const;

 private:
  std::vector<uint64_t> words_;
};

/// Parses a kernel CPU list such as "0-3,8,10-11"; false when the text is not one.
bool ParseCpuList(std::string_view text, CpuMask& mask);

enum class Relationship { ProcessorCore, Cache, Package, NumaNode, Other };

/// One description of part of the machine: a core, a cache, a package or a node, and the
/// logical processors it covers.
struct ProcessorRecord {
  Relationship relationship = Relationship::Other;
  CpuMask mask;
};

struct CoreCounts {
  uint32_t total = 0;      ///< physical cores of the machine
  uint32_t available = 0;  ///< cores with at least one logical processor in the affinity mask
};

/// Counts the core records: all of them, and those sharing a processor with `affinity`.
CoreCounts CountCores(const std::vector<ProcessorRecord>& records, const CpuMask& affinity);

/// What the kernel tells about one logical processor: the processors of its core (a CPU list,
/// empty when unknown) or else its package, die and core numbers (-1 when unknown).
struct LogicalProcessorTopology {
  unsigned cpu = 0;
  std::string coreSiblings;
  int package = -1;
  int die = -1;
  int core = -1;
};

/// One core record per physical core: logical processors sharing a core are merged.
/// Processors that tell nothing about their core are left out.
std::vector<ProcessorRecord> CoreRecordsFromTopology(
    const std::vector<LogicalProcessorTopology>& processors);

/// A logical processor and its initial interrupt-controller identifier.
struct ApicRecord {
  unsigned cpu = 0;
  uint8_t apicId = 0;
};

/// Distinct cores among the records whose processor is in `processMask`, the identifiers
/// stripped of their hyper-threading bits as the package layout implies.
uint32_t CountCoresFromApicIds(uint32_t logicalPerPackage, uint32_t coresPerPackage,
                               const std::vector<ApicRecord>& records, const CpuMask& processMask);

}  // namespace cores
