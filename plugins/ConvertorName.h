// How messages name a converter: by the extensions it registered, as the registration line does.
#pragma once

#include <string>

#include "IConvertor.h"

/// "convertor for tif, tga"; "convertor" alone when it names no extension.
std::string DescribeConvertor(IConvertor* convertor);
