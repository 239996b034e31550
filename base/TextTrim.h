// Trimming and lists of settings values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// True for the blanks settings text is trimmed of: space, tab, line feed, vertical tab, form
/// feed and carriage return.
inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// `text` without blanks at both ends.
std::string_view TrimBlanks(std::string_view text);

/// The non-empty, trimmed items of a comma-separated list.
std::vector<std::string> SplitCommaList(std::string_view list);
