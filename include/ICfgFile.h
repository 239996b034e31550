// An ini file held line by line, comments and blank lines kept in place.
#pragma once

#include "IConfig.h"

struct ICfgFile {
  virtual ~ICfgFile() {}
  /// Destroys the object; for files received from the compiler services.
  virtual void Release() = 0;
  /// Reads and parses `fileName`, adding to what is held; false when it cannot be opened.
  virtual bool Load(const char* fileName) = 0;
  /// Writes every section and line to the file last given to Load; false when it cannot be created.
  virtual bool Save() = 0;
  /// Replaces the first non-comment line of `key` in `section`, or appends one.
  virtual void SetKeyValue(const char* section, const char* key, const char* value) = 0;
  /// Removes the first non-comment line of `key` in `section`, if any.
  virtual void RemoveKey(const char* section, const char* key) = 0;
  /// Sends every non-comment line of `section` to `sink` at `priority`; always true.
  virtual bool CopySectionKeysToConfig(int priority, const char* section, IConfigSink* sink) = 0;
  /// Name of section `index` (0 is the unnamed one), null past the last.
  virtual const char* GetSectionName(unsigned index) = 0;
  /// Index of the first section named `name` (any case), 0 when none.
  virtual int FindSection(const char* name) = 0;
};
