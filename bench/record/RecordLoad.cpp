// Writes a build record of N entries shaped like a texture tree's (absolute paths, six keys
// read, a preset section, one dependency), then times loading it and looking every entry up.
// Usage: rc_record_bench <record file> [entries (default 1000000)] [timed loads (default 5)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "processing/record/BuildRecord.h"
#include "system/Disk.h"

namespace {

RecordEntry EntryNumber(size_t i) {
  char folder[64];
  std::snprintf(folder, sizeof folder, "d%04zu/f%06zu", i / 1000, i);
  const std::string name = folder;
  RecordEntry entry;
  entry.output = {"/work/project/build/out/textures/" + name + ".dds", 43832, 1766650000123456789, i * 7};
  entry.source = {"/work/project/assets/textures/" + name + "_diff.png", 18211, 1766640000123456789,
                  i * 11};
  entry.converter = {"ZurozidoVavidareTexture.dll", 812344, 1766600000000000000, 0};
  entry.presetUsed = true;
  entry.presetName = "Diffuse";
  entry.presetSection = "format=BC1\nsuffixes=_diff,_col\n";
  entry.presetChoiceHash = 0x1234567890abcdefull;
  entry.keys = {{"overwriteextension", 6, false, ""}, {"ext_png", 6, false, ""},
                {"overwritefilename", 6, false, ""}, {"MasterFolder", 6, false, ""},
                {"preset", 6, false, ""},            {"presetcfg", 6, true, "rc_presets.ini"}};
  entry.dependencies = {{"/work/project/assets/textures/shared/palette.act", 768, 1766000000000000000, 99}};
  return entry;
}

double Milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <record file> [entries] [timed loads]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000000;
  const int loads = argc > 3 ? std::atoi(argv[3]) : 5;
  Disk& disk = RealDisk();
  disk.Delete(path);
  {
    // Written through the record itself (one append per entry, as a run writes it), then
    // compacted, as a record that has lived through many runs would be.
    BuildRecord record(disk, path);
    if (!record.Load()) return 1;
    for (size_t i = 0; i < count; ++i) {
      if (!record.Append(EntryNumber(i))) {
        std::fprintf(stderr, "append %zu failed\n", i);
        return 1;
      }
    }
  }
  const uint64_t size = disk.Stat(path).Facts().size;
  std::vector<double> loadTimes;
  std::vector<double> findTimes;
  for (int round = 0; round < loads + 1; ++round) {
    BuildRecord record(disk, path);
    const auto start = std::chrono::steady_clock::now();
    if (!record.Load() || record.Size() != count) {
      std::fprintf(stderr, "load gave %zu entries, not %zu\n", record.Size(), count);
      return 1;
    }
    const auto loaded = std::chrono::steady_clock::now();
    RecordEntry entry;
    size_t found = 0;
    for (size_t i = 0; i < count; ++i) found += record.Find(EntryNumber(i).output.path, entry);
    const auto end = std::chrono::steady_clock::now();
    if (found != count) return 1;
    if (round == 0) continue;  // warm-up: the file comes into the page cache
    loadTimes.push_back(Milliseconds(loaded - start));
    findTimes.push_back(Milliseconds(end - loaded));
  }
  std::sort(loadTimes.begin(), loadTimes.end());
  std::sort(findTimes.begin(), findTimes.end());
  std::printf("entries %zu\nbytes %llu\nload_median_ms %.1f\nload_min_ms %.1f\nload_max_ms %.1f\n"
              "find_all_median_ms %.1f\n",
              count, static_cast<unsigned long long>(size), loadTimes[loadTimes.size() / 2],
              loadTimes.front(), loadTimes.back(), findTimes[findTimes.size() / 2]);
  return 0;
}
