// Finds the converter plug-ins beside the executable and lets each register its converters.
#pragma once

#include <functional>
#include <string>

#include "system/Disk.h"

struct IConvertor;
struct ISourceSets;
struct IZurozidoVavidare;

/// A plug-in's optional GetSourceSets export (include/ISourceSets.h).
using SourceSetsEntry = ISourceSets* (*)(IConvertor*);

/// Loads every "ZurozidoVavidare*.dll" in `folder` (the executable's; ends in a separator or is
/// empty) in listing order and calls its RegisterConvertors entry with `compiler`. Libraries
/// stay loaded until the process ends. `loading` (when given) hears each plug-in's file name
/// before its entry runs, and an empty name after the last; `registered` (when given) hears,
/// after a plug-in's entry ran, its GetSourceSets export (null when it has none).
void LoadConvertorPlugins(Disk& disk, const std::string& folder, IZurozidoVavidare* compiler,
                          const std::function<void(const std::string&)>& loading = {},
                          const std::function<void(SourceSetsEntry)>& registered = {});
