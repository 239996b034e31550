// Names of log and statistics files that carry a tag (a farm's shard) before their extension.
#pragma once

#include <string>

/// "rc_log.shard3of8.log" for ("rc_log.log", ".shard3of8"); `name` itself for an empty tag or a
/// name without extension.
std::string TaggedName(const std::string& name, const std::string& tag);
