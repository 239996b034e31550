#include "system/NameMatching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(MatchesPattern, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {"*.tga", "a.tga", true},
      {"*.tga", "A.TGA", true},
      {"*.TGA", "shot.tga", true},
      {"*.tga", "a.tgax", false},
      {"*.tga", "a.tif", false},
      {"*.tga", ".tga", true},
      {".tga", "a.tga", false},
      {".tga", ".TGA", true},
      {"*.*", "noextension", true},
      {"*.*", "a.b.c", true},
      {"*.*", ".hidden", true},
      {"*", "anything", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"a?c", "ABC", true},
      {"a?c", "ac", false},
      {"*a*b", "xxaxxb", true},
      {"*a*b", "xxaxxbx", false},
      {"a*", "b", false},
      {"**x", "abx", true},
      {"*.?ga", "x.tga", true},
      {"*.*x", "ab", false},
      {"file.txt", "FILE.TXT", true},
      {"file.txt", "file.txt.bak", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.expected);
  }
}

TEST(MatchesPattern, ManyStarsStayFast) {
  // An exponential matcher takes ages on this; a linear one does not notice.
  const std::string name(5000, 'a');
  const std::string pattern = std::string(40, '*') + std::string(30, 'a') + "*b";
  EXPECT_FALSE(MatchesPattern(pattern, name));
  EXPECT_TRUE(MatchesPattern(pattern, name + "b"));
}

TEST(CompareNamesForListing, SortsAsTheListingShows) {
  const std::vector<std::string> expected = {
      "0.tga", "a", "A.tga", "a.tga", "ab", "B", "b.tga", "Zeta", "_under", "~tilde",
  };
  std::vector<std::string> names = {"~tilde", "b.tga", "ab", "_under", "a.tga", "Zeta",
                                    "A.tga",  "B",     "a",  "0.tga"};
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareNamesForListing(a, b); });
  EXPECT_EQ(names, expected);
}

TEST(CompareNamesForListing, IsAStrictOrder) {
  const char* names[] = {"", "a", "A", "ab", "aB", "_", "z", "\xc3\xa9"};
  for (const char* a : names) {
    SCOPED_TRACE(a);
    EXPECT_FALSE(CompareNamesForListing(a, a));
    for (const char* b : names) {
      if (std::string(a) != b) {
        EXPECT_NE(CompareNamesForListing(a, b), CompareNamesForListing(b, a)) << b;
      }
    }
  }
}
