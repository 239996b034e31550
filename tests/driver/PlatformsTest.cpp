#include "processing/Platforms.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/ZurozidoVavidare.h"

TEST(PlatformsTest, NamesToIndex) {
  struct Case {
    const char* name;
    PlatformIndex expected;
  };
  const Case cases[] = {
      {"PC", ePlatformPC},          {"pc", ePlatformPC},          {"Pc", ePlatformPC},
      {"xbox", ePlatformXBOX},      {"ps2", ePlatformPS2},        {"gc", ePlatformGameCube},
      {"GameCube", ePlatformGameCube}, {"GAMECUBE", ePlatformGameCube},
      {"X360", ePlatformUnknown},   {"PS3", ePlatformUnknown},    {"PS2 ", ePlatformUnknown},
      {" PC", ePlatformUnknown},    {"", ePlatformUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetPlatformIndex(c.name), c.expected);
  }
}

TEST(PlatformsTest, SectionNames) {
  ZurozidoVavidare compiler;
  EXPECT_STREQ(GetPlatformSectionName(ePlatformPC, compiler.Log()), "PC");
  EXPECT_STREQ(GetPlatformSectionName(ePlatformXBOX, compiler.Log()), "XBOX");
  EXPECT_STREQ(GetPlatformSectionName(ePlatformPS2, compiler.Log()), "PS2");
  EXPECT_STREQ(GetPlatformSectionName(ePlatformGameCube, compiler.Log()), "GAMECUBE");
}

TEST(PlatformsTest, UnknownPlatformShowsErrorAndGivesEmptyName) {
  ZurozidoVavidare compiler;
  testing::internal::CaptureStderr();
  EXPECT_STREQ(GetPlatformSectionName(static_cast<PlatformIndex>(5), compiler.Log()), "");
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("Section name requested for unknown platform"), std::string::npos);
  EXPECT_NE(shown.find("Error"), std::string::npos);
}
