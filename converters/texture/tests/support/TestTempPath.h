// A temporary file name of this test process's own: test programs of several build folders run
// side by side on one machine, and a fixed name in the shared temporary folder is written by
// all of them at once.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>

inline std::string TestTempPath(const char* name) {
  static const std::string prefix = "rc-" + std::to_string(std::random_device{}()) + "-";
  return ::testing::TempDir() + prefix + name;
}
