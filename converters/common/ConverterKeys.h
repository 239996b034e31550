// What every converter plug-in registers and reads alike: the keys a run's files share (the
// preset, the memory budget, the per-file rules), with one help text each whichever plug-in
// registers last.
#pragma once

#include <cstddef>
#include <cstdint>

struct IConfig;
struct IRCLog;
struct IZurozidoVavidare;

/// Registers `preset`, `memory`, `overwriteextension`, `overwritefilename` and `ext_<extension>`
/// for each of the `count` extensions.
void RegisterSharedKeys(IZurozidoVavidare* compiler, const char* const* extensions, size_t count);

/// Half of the machine's physical memory (2 GB when the system does not say): the budget when
/// the key `memory` is not given.
uint64_t DefaultMemoryBudgetBytes();

/// The run's `memory` in bytes (a whole number of megabytes, at least 1), else the default; a
/// value that is not one is a warning naming `converter` ("texture converter").
uint64_t MemoryBudgetBytes(IConfig* runConfig, IRCLog* log, const char* converter);
