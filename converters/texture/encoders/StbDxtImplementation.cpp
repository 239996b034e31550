// stb_dxt's implementation, for builds without Debian's libstb (which exists for Linux only):
// the library is one header, compiled here once. It uses memcpy without including its header.
#include <cstring>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
