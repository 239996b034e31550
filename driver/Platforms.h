// Platform names accepted for the key "p".
#pragma once

#include "IConvertor.h"

/// The platform a name stands for (any case, no trimming); ePlatformUnknown for any other text.
PlatformIndex GetPlatformIndex(const char* name);
