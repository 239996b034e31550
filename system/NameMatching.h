// Wildcard matching and listing order of directory searches, as plain functions.
#pragma once

#include <string_view>

/// Case-insensitive match of `name` against `pattern` ("*" any run, "?" one character);
/// "*.*" matches every name.
bool MatchesPattern(std::string_view pattern, std::string_view name);

/// Listing order: ascending case-insensitive bytes, names equal but for case in plain byte order.
bool CompareNamesForListing(std::string_view a, std::string_view b);
