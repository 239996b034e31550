// The files of a run that no converter handles for its platform, and how the run reports them.
#pragma once

#include <cstddef>
#include <map>
#include <string>

class PassedOver {
 public:
  /// One more file whose (looked-up) extension no converter handles.
  void Add(const std::string& extension) { ++byExtension[extension]; ++count; }
  size_t Count() const { return count; }

  /// "Passed over N file(s) that no converter handles for PLATFORM: .bmp (1), .txt (2)" with
  /// "1 file" or "N files", the extensions in alphabetical order.
  std::string Line(const std::string& platform) const;
  /// The error when not one file of the run had a converter for the platform.
  std::string NoConverterLine(const std::string& platform) const;

  /// `members` more files that `conversions` other files' conversions read with themselves
  /// (see processing/SourceSets.h); not among Count().
  void AddMembers(size_t members, size_t conversions) {
    memberCount += members;
    memberConversions += conversions;
  }
  size_t MemberCount() const { return memberCount; }
  /// "Passed over N files that another file's conversion reads (1 conversion)", or "... that
  /// other files' conversions read (M conversions)".
  std::string MembersLine() const;

 private:
  std::string Extensions() const;

  std::map<std::string, size_t> byExtension;  // lower case, in alphabetical order
  size_t count = 0;
  size_t memberCount = 0;
  size_t memberConversions = 0;
};
