#include "system/CoreCounting.h"

#include <bit>
#include <charconv>
#include <map>
#include <set>
#include <tuple>

namespace cores {

CpuMask CpuMask::FromBits(uint64_t bits) {
  CpuMask mask;
  if (bits != 0) {
    mask.words_.push_back(bits);
  }
  return mask;
}

void CpuMask::Set(unsigned cpu) {
  const size_t word = cpu / 64;
  if (words_.size() <= word) {
    words_.resize(word + 1, 0);
  }
  words_[word] |= uint64_t{1} << (cpu % 64);
}

bool CpuMask::Test(unsigned cpu) const {
  const size_t word = cpu / 64;
  return word < words_.size() && (words_[word] >> (cpu % 64) & 1) != 0;
}

bool CpuMask::Intersects(const CpuMask& other) const {
  const size_t common = std::min(words_.size(), other.words_.size());
  for (size_t i = 0; i < common; ++i) {
    if ((words_[i] & other.words_[i]) != 0) {
      return true;
    }
  }
  return false;
}

bool CpuMask::Empty() const { return words_.empty(); }

unsigned CpuMask::Count() const {
  unsigned count = 0;
  for (uint64_t word : words_) {
    count += static_cast<unsigned>(std::popcount(word));
  }
  return count;
}

std::vector<unsigned> CpuMask::Members() const {
  std::vector<unsigned> members;
  for (size_t i = 0; i < words_.size(); ++i) {
    for (uint64_t word = words_[i]; word != 0; word &= word - 1) {
      members.push_back(static_cast<unsigned>(i * 64 + std::countr_zero(word)));
    }
  }
  return members;
}

bool CpuMask::operator==(const CpuMask& other) const { return words_ == other.words_; }

bool CpuMask::operator<(const CpuMask& other) const { return words_ < other.words_; }

namespace {

bool ParseNumber(std::string_view text, unsigned& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                           text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Far above any machine; keeps a corrupt list from asking for gigabytes.
constexpr unsigned kMaxCpu = 1u << 20;

}  // namespace

bool ParseCpuList(std::string_view text, CpuMask& mask) {
  mask = CpuMask();
  text = TrimBlanks(text);
  if (text.empty()) {
    return false;
  }
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t dash = item.find('-');
    unsigned first = 0;
    unsigned last = 0;
    if (dash == std::string_view::npos) {
      if (!ParseNumber(item, first)) {
        return false;
      }
      last = first;
    } else if (!ParseNumber(item.substr(0, dash), first) ||
               !ParseNumber(item.substr(dash + 1), last) || last < first) {
      return false;
    }
    if (last >= kMaxCpu) {
      return false;
    }
    for (unsigned cpu = first; cpu <= last; ++cpu) {
      mask.Set(cpu);
    }
  }
  return true;
}

CoreCounts CountCores(const std::vector<ProcessorRecord>& records, const CpuMask& affinity) {
  CoreCounts counts;
  for (const ProcessorRecord& record : records) {
    if (record.relationship != Relationship::ProcessorCore) {
      continue;
    }
    ++counts.total;
    if (record.mask.Intersects(affinity)) {
      ++counts.available;
    }
  }
  return counts;
}

std::vector<ProcessorRecord> CoreRecordsFromTopology(
    const std::vector<LogicalProcessorTopology>& processors) {
  // Keyed by the sibling set where the kernel gives it, else by (package, die, core): core
  // numbers repeat across packages.
  std::set<CpuMask> bySiblings;
  std::map<std::tuple<int, int, int>, CpuMask> byNumbers;
  for (const LogicalProcessorTopology& processor : processors) {
    CpuMask siblings;
    if (!processor.coreSiblings.empty() && ParseCpuList(processor.coreSiblings, siblings)) {
      siblings.Set(processor.cpu);
      bySiblings.insert(siblings);
    } else if (processor.core >= 0) {
      byNumbers[{processor.package, processor.die, processor.core}].Set(processor.cpu);
    }
  }
  std::vector<ProcessorRecord> records;
  for (const CpuMask& mask : bySiblings) {
    records.push_back(ProcessorRecord{Relationship::ProcessorCore, mask});
  }
  for (const auto& [key, mask] : byNumbers) {
    // A processor with only numbers that another one's sibling set already covers.
    bool known = false;
    for (const CpuMask& siblings : bySiblings) {
      known = known || siblings.Intersects(mask);
    }
    if (!known) {
      records.push_back(ProcessorRecord{Relationship::ProcessorCore, mask});
    }
  }
  return records;
}

uint32_t CountCoresFromApicIds(uint32_t logicalPerPackage, uint32_t coresPerPackage,
                               const std::vector<ApicRecord>& records, const CpuMask& processMask) {
  // The processor reports both counts in 8-bit fields. A core count whose low byte is 0 does
  // not fit, and a core count above the logical count contradicts it: either way no
  // hyper-threading bits can be told apart, so every identifier counts as a core of its own.
  const uint8_t logical = static_cast<uint8_t>(logicalPerPackage);
  const uint8_t coresInPackage = static_cast<uint8_t>(coresPerPackage);
  uint8_t threadsPerCore = coresInPackage == 0 ? 1 : static_cast<uint8_t>(logical / coresInPackage);
  if (threadsPerCore == 0) {
    threadsPerCore = 1;
  }
  const int smtBits = std::bit_width(static_cast<unsigned>(threadsPerCore - 1));
  std::set<unsigned> coreKeys;
  for (const ApicRecord& record : records) {
    if (processMask.Test(record.cpu)) {
      coreKeys.insert(static_cast<unsigned>(record.apicId) >> smtBits);
    }
  }
  return static_cast<uint32_t>(coreKeys.size());
}

}  // namespace cores
