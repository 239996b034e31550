// Checks of the settings in rc.ini that would otherwise do nothing without a word.
#pragma once

#include <string>

#include "IRCLog.h"
#include "config/CfgFile.h"

/// Warns of every key ext_<extension> of `section` in `settings` (read from `iniName`) whose
/// value is neither "ignore" nor "copy": such a rule does not apply and the files are converted.
/// The usual cause is a comment after the value, which becomes part of it.
void WarnRulesThatDoNotApply(const CfgFile& settings, const std::string& iniName,
                             const char* section, IRCLog& log);
