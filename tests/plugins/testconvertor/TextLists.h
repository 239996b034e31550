// Small text helpers of the test converter: comma lists and case-insensitive names.
#pragma once

#include <string>
#include <vector>

namespace testplugin {

/// The items of a comma-separated list, each trimmed of blanks; empty items are dropped.
std::vector<std::string> SplitList(const std::string& text);

/// True when `name` equals one of the list's items (case-insensitive, as file names on the
/// platforms the pipeline came from).
bool ListContains(const std::string& list, const std::string& name);

/// ASCII lower case copy.
std::string ToLower(std::string text);

}  // namespace testplugin
