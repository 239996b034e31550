// Checks of the options as typed: values that are missing, and keys that nothing knows (typos).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "IRCLog.h"
#include "config/KeyRegistry.h"
#include "driver/CommandLine.h"

/// Logs an error for every option among the keys that only work with a value (p, targetroot,
/// presetcfg, masterfolder, file, summary) given without one; false when there was any.
bool CheckOptionValues(const std::vector<CommandLine::Option>& options, IRCLog& log);

/// Logs one plain message per option that nothing registered and nothing read, naming the
/// nearest registered key. Meant for the end of the run, when every reader has read.
void ReportUnusedOptions(const std::vector<CommandLine::Option>& options,
                         const KeyRegistry& keys, IRCLog& log);

/// Edits (insertions, deletions, substitutions) that turn `a` into `b`, ignoring ASCII case.
size_t EditDistance(std::string_view a, std::string_view b);
