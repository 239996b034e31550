// How one formatted text becomes lines: splitting, blanked control bytes, the buffer limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogTestRig.h"

namespace {

TEST(LogTextTest, SplitsAtLineFeeds) {
  struct Case {
    const char* text;
    const char* console;
    const char* main;
  };
  const Case cases[] = {
      {"a\nb", "  a\n  b\n", "a\r\nb\r\n"},
      {"a\n", "  a\n  \n", "a\r\n\r\n"},
      {"", "  \n", "\r\n"},
      {"\n\n", "  \n  \n  \n", "\r\n\r\n\r\n"},
      {"a\r\nb", "  a \n  b\n", "a \r\nb\r\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(row.text)));
    LogTestRig rig;
    rig.OpenFiles();
    rig.log.Log("%s", row.text);
    const LogTranscript got = rig.Finish();
    EXPECT_EQ(got.console, row.console);
    EXPECT_EQ(got.main, row.main);
  }
}

// Each line of a warning is its own warning line, under one header block.
TEST(LogTextTest, MultiLineWarningGoesLineByLine) {
  LogTestRig rig;
  rig.OpenFiles();
  rig.log.SetCurrentFile("a.tif");
  rig.log.LogWarning("one\ntwo");
  const LogTranscript got = rig.Finish();
  EXPECT_EQ(got.console, "W: one\nW: two\n");
  EXPECT_EQ(got.warnings, BlockHeader("", "a.tif") + "  one\r\n  two\r\n");
}

TEST(LogTextTest, ControlBytesBecomeBlanksHighBytesStay) {
  LogTestRig rig;
  rig.OpenFiles();
  rig.log.SetCurrentFile("f\xE9.tif");
  rig.log.LogWarning("a\tb\rc\x01" "d\x1f" "e\x7f" "f%cg\xE9h\x80\xFF", 0);
  const LogTranscript got = rig.Finish();
  const std::string shown = "a b c d e f g\xE9h\x80\xFF";
  EXPECT_EQ(got.console, "W: " + shown + "\n");
  EXPECT_EQ(got.main, shown + "\r\n");
  EXPECT_EQ(got.warnings, BlockHeader("", "f\xE9.tif") + "  " + shown + "\r\n");
}

TEST(LogTextTest, LongTextIsCutAtTheBuffer) {
  const std::string longText(20000, 'x');
  {
    SCOPED_TRACE("one line");
    LogTestRig rig;
    rig.OpenFiles();
    rig.log.Log("%s", longText.c_str());
    const LogTranscript got = rig.Finish();
    EXPECT_EQ(got.console, "  " + std::string(16383, 'x') + "\n");
    EXPECT_EQ(got.main, std::string(16383, 'x') + "\r\n");
  }
  {
    SCOPED_TRACE("cut after a line feed");
    LogTestRig rig;
    rig.log.Log("ab\n%s\nlost", longText.c_str());
    EXPECT_EQ(rig.Finish().console, "  ab\n  " + std::string(16380, 'x') + "\n");
  }
}

// A composed line (LogText) comes out exactly as the same text formatted with "%s": split,
// blanked (a control byte at every place of the eight-byte steps the test is made in), cut at
// a NUL byte and at the buffer, of every type.
TEST(LogTextTest, ComposedTextIsWrittenAsFormattedText) {
  for (const char control : {'\t', '\r', '\x01', '\x1f', '\x7f', '\n'}) {
    for (size_t at = 0; at < 17; ++at) {
      SCOPED_TRACE(testing::Message() << "byte " << int(control) << " at " << at);
      std::string text(17, 'k');
      text[at] = control;
      std::string console;
      std::string main;
      if (control == '\n') {
        console = "  " + text.substr(0, at) + "\n  " + text.substr(at + 1) + "\n";
        main = text.substr(0, at) + "\r\n" + text.substr(at + 1) + "\r\n";
      } else {
        std::string shown = text;
        shown[at] = ' ';
        console = "  " + shown + "\n";
        main = shown + "\r\n";
      }
      LogTestRig rig;
      rig.OpenFiles();
      rig.log.LogText(eMessage, text);
      const LogTranscript got = rig.Finish();
      EXPECT_EQ(got.console, console);
      EXPECT_EQ(got.main, main);
    }
  }
  const std::string texts[] = {"Skipping src/a.tst: File is up to date", "", "a\nb",
                               "high \xE9\x80\xFF bytes", std::string(20000, 'x'),
                               std::string("nul\0cut", 8)};
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 40)));
    for (const int type : {eMessage, eWarning, eError}) {
      LogTestRig formatted;
      formatted.OpenFiles();
      formatted.log.SetCurrentFile("a.tst");
      if (type == eMessage) formatted.log.Log("%s", text.c_str());
      if (type == eWarning) formatted.log.LogWarning("%s", text.c_str());
      if (type == eError) formatted.log.LogError("%s", text.c_str());
      LogTestRig composed;
      composed.OpenFiles();
      composed.log.SetCurrentFile("a.tst");
      composed.log.LogText(type, text);
      const LogTranscript want = formatted.Finish();
      const LogTranscript got = composed.Finish();
      EXPECT_EQ(got.console, want.console);
      EXPECT_EQ(got.main, want.main);
      EXPECT_EQ(got.warnings, want.warnings);
      EXPECT_EQ(got.errors, want.errors);
    }
  }
}

// Outside text passed as an argument is printed as it stands.
TEST(LogTextTest, PercentSignsInArgumentsStayText) {
  LogTestRig rig;
  rig.log.Log("%s", "100% %s %n done");
  EXPECT_EQ(rig.Finish().console, "  100% %s %n done\n");
}

TEST(LogTextTest, ErrorMessageBoxNeitherLogsNorStops) {
  LogTestRig rig;
  rig.OpenFiles();
  testing::internal::CaptureStderr();
  rig.log.ShowErrorMessage("Section name requested for unknown platform %d", 9);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("Section name requested for unknown platform 9"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Error"), std::string::npos) << shown;
  const LogTranscript got = rig.Finish();
  EXPECT_EQ(got.console, "");
  EXPECT_EQ(got.main, "");
}

TEST(LogTextTest, ErrorMessageBoxCutsLongText) {
  RcLog log;
  testing::internal::CaptureStderr();
  log.ShowErrorMessage("%s", std::string(3000, 'y').c_str());
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find(std::string(1023, 'y')), std::string::npos);
  EXPECT_EQ(shown.find(std::string(1024, 'y')), std::string::npos);
}

}  // namespace
