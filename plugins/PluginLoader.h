// Finds the converter plug-ins beside the executable and lets each register its converters.
#pragma once

#include <string>

#include "plugins/ExtensionManager.h"
#include "system/Disk.h"

struct IZurozidoVavidare;

/// Loads every "ZurozidoVavidare*.dll" in `folder` (the executable's; ends in a separator or is
/// empty) in listing order and calls its RegisterConvertors entry with `compiler`. Libraries
/// stay loaded until the process ends. `registry` (when given) learns which file registered
/// which converter.
void LoadConvertorPlugins(Disk& disk, const std::string& folder, IZurozidoVavidare* compiler,
                          ExtensionManager* registry = nullptr);
