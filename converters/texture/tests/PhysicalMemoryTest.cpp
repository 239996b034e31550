#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/PhysicalMemory.h"

namespace {

struct CgroupCase {
  const char* name;
  std::map<std::string, std::string> files;
  uint64_t limit;
};

TEST(PhysicalMemoryTest, TheCgroupLimitIsTheSmallestOfTheProcessesCgroupAndItsAncestors) {
  const CgroupCase cases[] = {
      {"no cgroup file system", {}, 0},
      {"v2, the pod's limit above a container without one",
       {{"/proc/self/cgroup", "0::/kubepods/pod1/ctr\n"},
        {"/sys/fs/cgroup/kubepods/pod1/ctr/memory.max", "max\n"},
        {"/sys/fs/cgroup/kubepods/pod1/memory.max", "4294967296\n"},
        {"/sys/fs/cgroup/kubepods/memory.max", "68719476736\n"}},
       4294967296},
      {"v2, a container that sees only its own cgroup at the root",
       {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/memory.max", "2147483648\n"}},
       2147483648},
      {"v2 without a limit", {{"/proc/self/cgroup", "0::/user.slice\n"},
                              {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}}, 0},
      {"v1, the memory controller among others",
       {{"/proc/self/cgroup", "5:cpu,cpuacct:/x\n4:memory:/docker/abc\n0::/\n"},
        {"/sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "1073741824\n"}},
       1073741824},
      {"v1 unlimited", {{"/proc/self/cgroup", "4:memory:/\n"},
                        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}}, 0},
      {"damaged texts", {{"/proc/self/cgroup", "garbage\n4:memory\n0::/a\n"},
                         {"/sys/fs/cgroup/a/memory.max", "12abc\n"}}, 0},
  };
  for (const CgroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t limit = CgroupMemoryLimit([&c](const std::string& path, std::string& text) {
      auto found = c.files.find(path);
      if (found == c.files.end()) return false;
      text = found->second;
      return true;
    });
    EXPECT_EQ(limit, c.limit);
  }
}

}  // namespace
