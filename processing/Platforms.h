// Platform names accepted for the key "p", and their sections in rc.ini.
#pragma once

#include "IConvertor.h"
#include "log/Log.h"

/// The platform a name stands for (any case, no trimming); ePlatformUnknown for any other text.
PlatformIndex GetPlatformIndex(const char* name);

/// Section of rc.ini for `platform`; "" and an error box shown through `log` for an unknown one.
const char* GetPlatformSectionName(PlatformIndex platform, RcLog& log);
