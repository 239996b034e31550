// Path splitting and joining as the whole program uses it: "/" and "\" both split on every
// platform, the native separator is what gets appended.
#pragma once

#include <string>
#include <string_view>

#ifdef _WIN32
inline constexpr char kNativeSeparator = '\\';
#else
inline constexpr char kNativeSeparator = '/';
#endif

inline bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

/// Where the name begins: after the last "/" or "\", 0 when there is none. The folder is
/// what comes before (GetFolder), the name the rest (GetFileName).
size_t FileNameStart(std::string_view path);
/// Extension without its dot: "tga" for a/b.tga, empty for a/b.
std::string GetExtension(const std::string& path);
/// Drive and directory, ending in the separator: "C:/data/" for C:/data/x.tga, empty for x.tga.
/// Of an executable's path this is the executable's folder, the one its settings and plug-ins
/// sit in.
std::string GetFolder(const std::string& path);
/// Name and extension without the folder.
std::string GetFileName(const std::string& path);
/// Appends the native separator unless `text` is empty or ends in "/" or "\".
std::string AddTrailingSlash(const std::string& text);
/// Removes one final native separator.
std::string RemoveTrailingBackslash(const std::string& text);
