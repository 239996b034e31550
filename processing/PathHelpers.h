// Path splitting and joining as the whole program uses it: "/" and "\" both split, the native
// separator is appended.
#pragma once

#include <string>

/// Extension without its dot: "tga" for a/b.tga, empty for a/b.
std::string GetExtension(const std::string& path);
/// Drive and directory, ending in the separator: "C:/data/" for C:/data/x.tga, empty for x.tga.
std::string GetFolder(const std::string& path);
/// Name and extension without the folder.
std::string GetFileName(const std::string& path);
/// Appends the native separator unless `text` is empty or ends in "/" or "\".
std::string AddTrailingSlash(const std::string& text);
/// Removes one final native separator.
std::string RemoveTrailingBackslash(const std::string& text);
/// ASCII lower case of a copy.
std::string ToLower(std::string text);
