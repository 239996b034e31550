// A source edited while it was converted: the output was made from the old (or a torn) content
// but ends newer than the edit, so the next run would skip it. Such an output is made stale.
#pragma once

#include <string>

#include "processing/RunContext.h"

/// Compares the source's state now with `before` (taken just before the conversion); when it
/// changed, logs an error (the file fails) and sets the output's time back so the up-to-date test fails on the next run.
/// Where the system keeps a birth time that cannot be set back and the output would still pass,
/// the output is deleted instead (with a message naming it). True when the source changed: the
/// output must then not be recorded or cached as made from the source's present content.
bool MakeOutputStaleIfSourceChanged(RunContext& run, const std::string& sourcePath,
                                    const FileState& before, const std::string& outputPath);
