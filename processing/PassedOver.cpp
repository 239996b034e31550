#include "processing/PassedOver.h"

namespace {

std::string Files(size_t count) {
  return std::to_string(count) + (count == 1 ? " file" : " files");
}

}  // namespace

std::string PassedOver::Extensions() const {
  std::string text;
  for (const auto& [extension, files] : byExtension) {
    if (!text.empty()) text += ", ";
    text += (extension.empty() ? "(no extension)" : "." + extension) + " (" +
            std::to_string(files) + ")";
  }
  return text;
}

std::string PassedOver::Line(const std::string& platform) const {
  return "Passed over " + Files(count) + " that no converter handles for " + platform + ": " +
         Extensions();
}

std::string PassedOver::NoConverterLine(const std::string& platform) const {
  return "No converter handles any of the " + Files(count) + " found for " + platform + ": " +
         Extensions() + " - nothing was converted";
}

std::string PassedOver::MembersLine() const {
  const bool one = memberConversions == 1;
  return "Passed over " + Files(memberCount) +
         (one ? " that another file's conversion reads (1 conversion)"
              : " that other files' conversions read (" + std::to_string(memberConversions) +
                    " conversions)");
}
