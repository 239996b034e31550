// stb_image_write's implementation for builds without Debian's libstb (Windows), as a system
// header: its code is not ours to warn about. Included by one file only.
#pragma once
#pragma GCC system_header

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
