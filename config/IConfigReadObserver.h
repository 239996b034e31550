// Told of every read of one settings store with the value it gave, so a build record can keep
// what a conversion depended on.
#pragma once

#include <string>

struct IConfigReadObserver {
  /// The priority GetSum reads report; its value is the sum as decimal text.
  static constexpr int kSumRead = -1;

  /// `key` was read at `priority` (ePriorityAny, a layer, or kSumRead) and gave `value` (null:
  /// not found). May be called from any thread that reads the store.
  virtual void KeyRead(const char* key, int priority, const std::string* value) = 0;

 protected:
  ~IConfigReadObserver() = default;
};
