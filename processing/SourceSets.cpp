#include "processing/SourceSets.h"

#include "base/BadCallReport.h"

namespace {

class PathSink : public ISourceSink {
 public:
  void AddSource(const char* path) override {
    if (path == nullptr) {
      ReportBadCall("ISourceSink::AddSource was given no path; the call is ignored");
      return;
    }
    paths.emplace_back(path);
  }

  std::vector<std::string> paths;
};

}  // namespace

SourceSetPlan PlanSourceSets(ISourceSets* sets, const std::vector<std::string>& entries,
                             const std::string& sourceFolder, IConfig* config, ICfgFile* presets) {
  SourceSetPlan plan;
  if (sets == nullptr) return plan;
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<size_t> leadOf;  // made once a file names others: most lists have none
  std::unordered_map<std::string, size_t> indexOf;
  std::string path;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!leadOf.empty() && leadOf[i] != kNone) continue;
    path.assign(sourceFolder).append(entries[i]);
    PathSink sink;
    sets->GetOtherSources(path.c_str(), config, presets, &sink);
    if (sink.paths.empty()) continue;
    if (leadOf.empty()) {
      leadOf.assign(entries.size(), kNone);
      indexOf.reserve(entries.size());
      for (size_t k = 0; k < entries.size(); ++k) indexOf.emplace(sourceFolder + entries[k], k);
    }
    std::vector<std::string>& members = plan.membersOf[i];
    for (std::string& member : sink.paths) {
      if (member == path) continue;
      auto found = indexOf.find(member);
      if (found != indexOf.end()) {
        const size_t k = found->second;
        if (leadOf[k] == kNone && plan.membersOf.count(k) == 0) leadOf[k] = i;
      }
      members.push_back(std::move(member));
    }
    if (members.empty()) plan.membersOf.erase(i);
  }
  for (size_t k = 0; k < leadOf.size(); ++k) {
    if (leadOf[k] != kNone) plan.members.emplace_back(k, leadOf[k]);
  }
  return plan;
}
