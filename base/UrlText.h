// URLs with credentials in them ("http://user:password@host/..."): split apart for the transfer,
// and the password hidden wherever such a URL is printed (console, log files, reports).
#pragma once

#include <string>

/// `text` with the password of every URL in it replaced by "***" ("http://user:***@host/");
/// text without such a URL comes back unchanged.
std::string RedactUrlPasswords(const std::string& text);

/// Splits "scheme://user:password@host/..." into the URL without its user part and the user
/// and password (percent-escapes decoded); false, `url` left whole, when it has no user part.
bool SplitUrlUser(const std::string& url, std::string& bare, std::string& user,
                  std::string& password);
