// Which files of a list other files' conversions read: decided in list order before anything
// is scheduled, whatever order the readers come in.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "processing/SourceSets.h"

namespace {

// A converter whose answers are a table: file -> the other files its conversion reads.
class TableSets : public ISourceSets {
 public:
  explicit TableSets(std::map<std::string, std::vector<std::string>> reads) : reads(std::move(reads)) {}
  void GetOtherSources(const char* sourcePath, IConfig*, ICfgFile*, ISourceSink* sink) override {
    asked.emplace_back(sourcePath);
    auto found = reads.find(sourcePath);
    if (found == reads.end()) return;
    for (const std::string& path : found->second) sink->AddSource(path.c_str());
  }
  std::map<std::string, std::vector<std::string>> reads;
  std::vector<std::string> asked;
};

TEST(SourceSetsTest, MembersAreClaimedInListOrderAndNeverTwice) {
  struct Case {
    const char* name;
    std::vector<std::string> list;
    std::map<std::string, std::vector<std::string>> reads;  // by full path
    std::vector<std::pair<size_t, size_t>> members;         // (member, reader)
    std::vector<std::string> asked;                          // entries
  };
  const Case cases[] = {
      {"a reader after its members claims them backwards",
       {"a_nx", "a_px", "a_py"},
       {{"s/a_px", {"s/a_nx", "s/a_py", "s/a_pz"}}},
       {{0, 1}, {2, 1}},
       {"a_nx", "a_px"}},
      {"a claimed file is not asked; its own reader stays the first",
       {"f0", "f1", "f2"},
       {{"s/f0", {"s/f1", "s/f2"}}, {"s/f1", {"s/f2"}}},
       {{1, 0}, {2, 0}},
       {"f0"}},
      {"a file that reads others is never claimed by a later one",
       {"f3", "f0", "f4"},
       {{"s/f3", {"s/f4"}}, {"s/f0", {"s/f3", "s/f4"}}},
       {{2, 0}},
       {"f3", "f0"}},
      {"naming itself or files outside the list claims nothing", {"x"}, {{"s/x", {"s/x", "s/y"}}}, {}, {"x"}},
      {"no answers: nothing at all", {"p", "q"}, {}, {}, {"p", "q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSets sets(c.reads);
    const SourceSetPlan plan = PlanSourceSets(&sets, c.list, "s/", nullptr, nullptr);
    EXPECT_EQ(plan.members, c.members);
    std::vector<std::string> asked;
    for (const std::string& path : sets.asked) asked.push_back(path.substr(2));
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(SourceSetsTest, AReaderKeepsEveryNameItGaveForItsUpToDateTest) {
  TableSets sets({{"s/a_px", {"s/a_nx", "s/a_px", "s/gone"}}});
  const SourceSetPlan plan = PlanSourceSets(&sets, {"a_nx", "a_px"}, "s/", nullptr, nullptr);
  ASSERT_EQ(plan.membersOf.count(1), 1u);
  // Members outside the list count too (a face the filespec left out), the reader itself not.
  EXPECT_EQ(plan.membersOf.at(1), (std::vector<std::string>{"s/a_nx", "s/gone"}));
  EXPECT_EQ(plan.membersOf.count(0), 0u);
}

}  // namespace
