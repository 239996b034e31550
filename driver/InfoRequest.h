// Arguments that ask about rc itself instead of starting a run.
#pragma once

enum class InfoRequest { None, Help, Version };

/// Help for -h, --help, /? or -?; Version for --version or /version; the first one given wins.
InfoRequest FindInfoRequest(int argc, char** argv);
