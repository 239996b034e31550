// Installed by static initialisation, before the entry point, so start-up, plug-in loading and
// every worker thread are covered.
#include "system/CrashHandler.h"

static CrashHandler crashHandler("vivoz");
