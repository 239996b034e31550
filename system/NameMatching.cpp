#include "system/NameMatching.h"

#include <algorithm>
#include <cstddef>

#include "base/AsciiCase.h"

namespace {

unsigned char Upper(char c) { return static_cast<unsigned char>(AsciiUpper(c)); }

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") {
    return true;
  }
  // Greedy matching that remembers only the last "*": on a mismatch the star absorbs one more
  // character. Linear in practice and never exponential.
  size_t p = 0;
  size_t n = 0;
  size_t starPattern = std::string_view::npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
      ++p;
      ++n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

// Folding to upper case, as NTFS orders its directories: "_" and "[" sort after the letters.
bool CompareNamesForListing(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  // Equal bytes fold alike: the shared start of two names (a folder's names mostly have one) is
  // passed over without folding.
  size_t same = 0;
  while (same < common && a[same] == b[same]) ++same;
  for (size_t i = same; i < common; ++i) {
    const unsigned char ua = Upper(a[i]);
    const unsigned char ub = Upper(b[i]);
    if (ua != ub) {
      return ua < ub;
    }
  }
  if (a.size() != b.size()) {
    return a.size() < b.size();
  }
  return a < b;
}
