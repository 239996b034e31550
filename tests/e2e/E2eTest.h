// Fixture of the end-to-end tests: its own copy of rc, and the usual layout of a compile run
// (rc.ini naming a preset file beside rc, the test converter, sources below src/).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "E2eFiles.h"
#include "RcRunner.h"
#include "Transcript.h"

class E2eTest : public ::testing::Test {
 protected:
  /// rc.ini with [Common] presetcfg=presets.ini and `moreIni` after it, the preset file, the
  /// test converter A, and (when given) the converter's registration ini.
  void SetUpCompileRun(const std::string& pluginIni = "", const std::string& moreIni = "");
  /// Writes the registration ini of the test converters and points RC_TEST_PLUGIN_INI at it.
  void WritePluginIni(const std::string& text);
  /// Writes each file below src/ holding "source of <name>\n".
  void WriteSources(const std::vector<std::string>& names);
  /// The path of src/ and of one file below it.
  std::filesystem::path Src(const std::string& name = "") const;
  /// The trace file that test_trace=<TracePath()> makes the test converter write.
  std::string TracePath() const;
  /// "/test_trace=<TracePath()>".
  std::string TraceOption() const;
  /// The trace lines holding `part` (all when empty).
  std::vector<std::string> Trace(const std::string& part = "") const;
  /// The line after the split of a run with failures, naming the errors log beside rc.
  std::string ErrorsLine() const {
    return Msg("The errors are in " + (rc.BinDir() / "rc_log_errors.log").string());
  }
  /// The output of a run on the console, split into lines.
  static std::vector<std::string> Out(const RcResult& result) { return Lines(result.out); }

  RcRunner rc;
};

/// True when the run clamped its threads to one: the machine has a single core, and a test that
/// needs workers cannot show anything on it.
bool RanOnOneCore(const RcResult& result);

/// The value of "name=value" in a trace line, empty when it holds none.
std::string TraceField(const std::string& line, const std::string& name);
