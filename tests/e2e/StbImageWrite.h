// stb_image_write with its implementation, as a system header: its code is not ours to warn about.
#pragma once
#pragma GCC system_header

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
