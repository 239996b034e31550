#include "system/CoreCounting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/PathText.h"
#include "system/Clock.h"
#include "system/Console.h"
#include "system/Cores.h"
#include "system/DynamicLibrary.h"
#include "system/Executable.h"
#include "system/NativeFiles.h"

using cores::ApicRecord;
using cores::CpuMask;
using cores::LogicalProcessorTopology;
using cores::ProcessorRecord;
using cores::Relationship;

namespace {

ProcessorRecord Core(uint64_t bits) { return {Relationship::ProcessorCore, CpuMask::FromBits(bits)}; }

// One package of four cores with two logical processors each (0/1, 2/3, 4/5, 6/7), with its
// caches, package and node records as the operating system lists them.
std::vector<ProcessorRecord> FourCoresEightThreads() {
  return {Core(0x03),
          {Relationship::Cache, CpuMask::FromBits(0x03)},
          Core(0x0C),
          {Relationship::Cache, CpuMask::FromBits(0x0C)},
          Core(0x30),
          Core(0xC0),
          {Relationship::Cache, CpuMask::FromBits(0xFF)},
          {Relationship::Package, CpuMask::FromBits(0xFF)},
          {Relationship::NumaNode, CpuMask::FromBits(0xFF)}};
}

}  // namespace

TEST(CountCores, CountsPhysicalCoresOverMachineAndAffinity) {
  struct Case {
    const char* what;
    uint64_t affinity;
    uint32_t total;
    uint32_t available;
  };
  const Case cases[] = {
      {"whole machine", 0xFF, 4, 4},
      {"both threads of two cores", 0x0F, 4, 2},
      {"one thread each of two cores", 0x05, 4, 2},
      {"one logical processor", 0x80, 4, 1},
      {"no processor in the mask", 0x00, 4, 0},
      {"mask beyond the machine", 0xFF00, 4, 0},
  };
  const std::vector<ProcessorRecord> machine = FourCoresEightThreads();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const cores::CoreCounts counts = cores::CountCores(machine, CpuMask::FromBits(c.affinity));
    EXPECT_EQ(counts.total, c.total);
    EXPECT_EQ(counts.available, c.available);
  }
  EXPECT_EQ(cores::CountCores({}, CpuMask::FromBits(1)).total, 0u);
}

TEST(CpuMask, ParsesKernelLists) {
  struct Case {
    const char* text;
    bool valid;
    std::vector<unsigned> members;
  };
  const Case cases[] = {
      {"0", true, {0}},
      {"0-3\n", true, {0, 1, 2, 3}},
      {"1,65", true, {1, 65}},
      {"0-1,8-9", true, {0, 1, 8, 9}},
      {"130", true, {130}},
      {"", false, {}},
      {"3-1", false, {}},
      {"a", false, {}},
      {"1,,2", false, {}},
      {"4294967295", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CpuMask mask;
    EXPECT_EQ(cores::ParseCpuList(c.text, mask), c.valid);
    if (c.valid) {
      EXPECT_EQ(mask.Members(), c.members);
      EXPECT_EQ(mask.Count(), c.members.size());
    }
  }
  CpuMask high;
  high.Set(200);
  EXPECT_TRUE(high.Test(200));
  EXPECT_FALSE(high.Test(199));
  EXPECT_FALSE(high.Intersects(CpuMask::FromBits(~uint64_t{0})));
}

TEST(CoreRecordsFromTopology, MergesSiblingsOfOneCore) {
  // Two packages whose core numbers repeat; hyper-threads listed by siblings on the first,
  // only by numbers on the second; one processor telling nothing.
  std::vector<LogicalProcessorTopology> processors = {
      {0, "0,4", 0, 0, 0}, {1, "1,5", 0, 0, 1}, {4, "0,4", 0, 0, 0}, {5, "1,5", 0, 0, 1},
      {2, "", 1, 0, 0},    {3, "", 1, 0, 1},    {6, "", 1, 0, 0},    {7, "", 1, 0, 1},
      {8, "", -1, -1, -1},
  };
  const std::vector<ProcessorRecord> records = cores::CoreRecordsFromTopology(processors);
  ASSERT_EQ(records.size(), 4u);
  std::vector<std::vector<unsigned>> masks;
  for (const ProcessorRecord& record : records) {
    EXPECT_EQ(record.relationship, Relationship::ProcessorCore);
    masks.push_back(record.mask.Members());
  }
  EXPECT_EQ(masks, (std::vector<std::vector<unsigned>>{{0, 4}, {1, 5}, {2, 6}, {3, 7}}));
  const cores::CoreCounts restricted = cores::CountCores(records, CpuMask::FromBits(0x30));
  EXPECT_EQ(restricted.total, 4u);
  EXPECT_EQ(restricted.available, 2u);
}

TEST(CountCoresFromApicIds, StripsHyperThreadingBits) {
  struct Case {
    const char* what;
    uint32_t logicalPerPackage;
    uint32_t coresPerPackage;
    std::vector<ApicRecord> records;
    uint64_t processMask;
    uint32_t expected;
  };
  const std::vector<ApicRecord> fourByTwo = {{0, 0}, {1, 1}, {2, 2}, {3, 3},
                                             {4, 4}, {5, 5}, {6, 6}, {7, 7}};
  const Case cases[] = {
      {"one processor", 1, 1, {{0, 0}}, 0x1, 1},
      {"two threads of one core count once", 2, 1, {{0, 0}, {1, 1}}, 0x3, 1},
      {"four cores of two threads", 8, 4, fourByTwo, 0xFF, 4},
      {"restricted to two cores", 8, 4, fourByTwo, 0x0F, 2},
      {"one thread of each of two cores", 8, 4, fourByTwo, 0x05, 2},
      {"no hyper-threading", 4, 4, {{0, 0}, {1, 2}, {2, 4}, {3, 6}}, 0xF, 4},
      {"three threads a core use two bits", 12, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 4}}, 0xF, 2},
      {"processor numbers with holes", 2, 1, {{3, 0}, {9, 1}, {12, 2}}, (1u << 3) | (1u << 12), 2},
      {"nothing recorded", 2, 1, {}, 0x3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cores::CountCoresFromApicIds(c.logicalPerPackage, c.coresPerPackage, c.records,
                                           CpuMask::FromBits(c.processMask)),
              c.expected);
  }
}

TEST(CountCoresFromApicIds, CountsThatDoNotFitNeverDivide) {
  // 256 cores per package reads as 0 in eight bits; more cores than logical processors gives
  // no thread count either. Both count each identifier as a core.
  const std::vector<ApicRecord> records = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  EXPECT_EQ(cores::CountCoresFromApicIds(2, 256, records, CpuMask::FromBits(0xF)), 4u);
  EXPECT_EQ(cores::CountCoresFromApicIds(0, 0, records, CpuMask::FromBits(0xF)), 4u);
  EXPECT_EQ(cores::CountCoresFromApicIds(2, 8, records, CpuMask::FromBits(0xF)), 4u);
}

TEST(CoreCountOfThisMachine, FindsAtLeastOneCore) {
  uint32_t total = 0;
  uint32_t available = 0;
  sys::CountCoresFromSystemInformation(total, available);
  EXPECT_GE(available, 1u);
  EXPECT_GE(total, available);

  // Adds to what the caller holds.
  uint32_t totalAgain = 100;
  uint32_t availableAgain = 100;
  sys::CountCoresFromSystemInformation(totalAgain, availableAgain);
  EXPECT_EQ(totalAgain, 100 + total);
  EXPECT_EQ(availableAgain, 100 + available);

#if defined(__i386__) || defined(__x86_64__)
  const uint32_t identified = sys::CountCoresByProcessorIdentification();
  EXPECT_GE(identified, 1u);
  // The fallback strips only what the package layout tells, so it never finds fewer cores.
  EXPECT_GE(identified, available);
#else
  EXPECT_EQ(sys::CountCoresByProcessorIdentification(), 0u);
#endif
}
