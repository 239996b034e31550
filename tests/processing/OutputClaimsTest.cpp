// Which source claimed an output first, kept per output folder: equal outputs meet whichever
// order and folder they come in, different ones never do.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "processing/OutputClaims.h"

namespace {

TEST(OutputClaimsTest, TheFirstSourceOfAnOutputIsNamedToEveryOther) {
  OutputClaims claims;
  OutputClaims::Folder* out = claims.FolderOf("/t/out/");
  OutputClaims::Folder* other = claims.FolderOf("/t/other/");
  OutputClaims::Folder* src = claims.FolderOf("src/");
  EXPECT_EQ(claims.FolderOf("/t/out/"), out);
  EXPECT_NE(other, out);
  EXPECT_EQ(claims.Claim(out, "grey.dds", src, "grey.png").source, "");
  EXPECT_EQ(claims.Claim(out, "grey.dds", src, "grey.png").source, "");  // the same source again
  EXPECT_EQ(claims.Claim(out, "grey.dds", src, "grey.jpg").source, "src/grey.png");
  EXPECT_EQ(claims.Claim(out, "grey.dds", claims.FolderOf("b/"), "grey.png").source, "src/grey.png");
  EXPECT_EQ(claims.Claim(other, "grey.dds", src, "grey.jpg").source, "");  // another folder
  EXPECT_EQ(claims.Claim(out, "Grey.dds", src, "grey.jpg").source, "");    // names as given
  EXPECT_EQ(claims.Claim(out, "", src, "x").source, "");
  EXPECT_EQ(claims.Claim(out, "", src, "y").source, "src/x");
}

// Enough claims in one folder to grow its table many times, names longer than a shared block,
// and claims from several threads at once: each is found again.
TEST(OutputClaimsTest, ManyAndLongClaimsFromManyThreadsAreAllKept) {
  OutputClaims claims;
  OutputClaims::Folder* src = claims.FolderOf("src/");
  const std::string longName(40000, 'n');
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&claims, src, &longName, t] {
      OutputClaims::Folder* out = claims.FolderOf("/out/" + std::to_string(t % 2) + "/");
      for (int i = t / 2; i < 20000; i += 2) {
        const std::string name = std::to_string(i) + (i % 1000 == 0 ? longName : "");
        EXPECT_EQ(claims.Claim(out, name + ".out", src, name + ".tst").source, "");
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (int folder = 0; folder < 2; ++folder) {
    OutputClaims::Folder* out = claims.FolderOf("/out/" + std::to_string(folder) + "/");
    for (int i = 0; i < 20000; ++i) {
      const std::string name = std::to_string(i) + (i % 1000 == 0 ? longName : "");
      ASSERT_EQ(claims.Claim(out, name + ".out", src, name + ".x").source, "src/" + name + ".tst");
    }
  }
}

}  // namespace
