// ASCII letter case, the same on every platform and independent of the locale: keys, sections,
// extensions and platform names must compare and order alike everywhere. Other bytes belong to
// whatever code page a name is in and are never folded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

/// ASCII lower case of a copy.
std::string ToLower(std::string text);

/// Negative, zero or positive as `a` sorts before, equal to or after `b` when both are folded to
/// lower case; a prefix sorts first.
int CompareNoCase(std::string_view a, std::string_view b);

/// Equal apart from ASCII letter case.
inline bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

/// `text` ends with `suffix` apart from ASCII letter case; an empty suffix never matches.
bool EndsWithNoCase(std::string_view text, std::string_view suffix);

/// Ordering for maps keyed by names without regard to case.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareNoCase(a, b) < 0; }
};
