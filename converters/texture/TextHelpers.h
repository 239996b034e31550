// Small text helpers: names compared without regard to ASCII letter case, trimming, lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// ASCII lower case of `c`; other bytes unchanged.
char AsciiLower(char c);

/// Equal apart from ASCII letter case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

/// `text` ends with `suffix`, apart from ASCII letter case; an empty suffix never matches.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);

/// `text` without blanks (space, tab, CR, LF) at both ends.
std::string_view TrimBlanks(std::string_view text);

/// The non-empty, trimmed items of a comma-separated list.
std::vector<std::string> SplitCommaList(std::string_view list);
