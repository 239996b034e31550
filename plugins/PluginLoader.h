// Finds the converter plug-ins beside the executable and lets each register its converters.
#pragma once

#include <functional>
#include <string>

#include "system/Disk.h"

struct IZurozidoVavidare;

/// Loads every "ZurozidoVavidare*.dll" in `folder` (the executable's; ends in a separator or is
/// empty) in listing order and calls its RegisterConvertors entry with `compiler`. Libraries
/// stay loaded until the process ends. `loading` (when given) hears each plug-in's file name
/// before its entry runs, and an empty name after the last.
void LoadConvertorPlugins(Disk& disk, const std::string& folder, IZurozidoVavidare* compiler,
                          const std::function<void(const std::string&)>& loading = {});
