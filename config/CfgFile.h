// An ini file held line by line, so it can be edited key by key and saved with its comments.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ICfgFile.h"
#include "system/Disk.h"

class CfgFile : public ICfgFile {
 public:
  /// Loads from and saves to `disk`.
  explicit CfgFile(Disk& disk = RealDisk());
  ~CfgFile() override = default;

  void Release() override;
  bool Load(const char* fileName) override;
  bool Save() override;
  void SetKeyValue(const char* section, const char* key, const char* value) override;
  void RemoveKey(const char* section, const char* key) override;
  bool CopySectionKeysToConfig(int priority, const char* section, IConfigSink* sink) override;
  const char* GetSectionName(unsigned index) override;
  int FindSection(const char* name) override;

  /// Parses `length` bytes of ini text into the sections held (what Load does after reading).
  void Parse(const char* data, size_t length);

  /// A key line as the file held it, with its line number (1 for the first line; 0 for a line
  /// set since the file was read).
  struct KeyLine {
    std::string key;
    std::string value;
    size_t number = 0;
  };
  /// The key lines of the section named `section` (none when the file has no such section).
  std::vector<KeyLine> KeyLinesOf(const char* section) const;

 private:
  struct CfgLine {
    std::string key;    // empty for comments, blank lines and free text
    std::string value;  // trimmed value of a key line, else the line itself
    size_t number = 0;  // the line's number in the file read; 0 when set since
  };
  struct CfgSection {
    std::string name;
    std::vector<CfgLine> lines;
  };

  /// After leading spaces and tabs, the value is empty or begins with ";" or "//".
  static bool IsCommentLine(const CfgLine& line);
  static std::vector<CfgLine>::iterator FindKeyLine(std::vector<CfgLine>& lines, const char* key);
  /// Lines of the first section named `section`, else of the unnamed section.
  std::vector<CfgLine>& SectionLines(const char* section);
  /// Appends one line of text to section `current`, or opens a new section there.
  void ParseLine(std::string_view line, size_t& current, size_t number);

  Disk* disk;
  std::string fileName;
  std::vector<CfgSection> sections;
};
