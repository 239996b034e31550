#include "driver/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/Config.h"

namespace {

struct Parsed {
  std::string fileSpec;
  Config settings;
};

Parsed ParseArguments(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "rc");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  Parsed parsed;
  CommandLine commandLine;
  commandLine.Parse(static_cast<int>(argv.size()), argv.data(), &parsed.settings);
  parsed.fileSpec = commandLine.FileSpec();
  return parsed;
}

std::string ValueAt(Config& settings, const char* key, int priority) {
  std::string value = "<absent>";
  settings.GetKeyValue(key, value, priority);
  return value;
}

}  // namespace

TEST(CommandLineTest, SplitsFileSpecificationAndOptions) {
  Parsed parsed = ParseArguments({"x.tif", "/p=PC", "-recursive=0"});
  EXPECT_EQ(parsed.fileSpec, "x.tif");
  EXPECT_EQ(ValueAt(parsed.settings, "p", ePriorityCommandLine), "PC");
  EXPECT_EQ(ValueAt(parsed.settings, "recursive", ePriorityCommandLine), "0");
}

TEST(CommandLineTest, OnlyTheFirstNonOptionCounts) {
  EXPECT_EQ(ParseArguments({"/p=PC", "a.tif", "b.tif"}).fileSpec, "a.tif");
  EXPECT_EQ(ParseArguments({"/p=PC"}).fileSpec, "");
}

TEST(CommandLineTest, OptionForms) {
  struct Case {
    const char* argument;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"/threads", "threads", ""},     // no "=": key with an empty value
      {"/a=b=c", "a", "b=c"},          // the value may hold "="
      {"/key=", "key", ""},            // empty value
      {"--x=1", "-x", "1"},            // only one dash is dropped
      {"/Mixed=Case", "mIXED", "Case"},  // keys compare without case, values keep theirs
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    Parsed parsed = ParseArguments({c.argument});
    EXPECT_EQ(ValueAt(parsed.settings, c.key, ePriorityCommandLine), c.expected);
    EXPECT_EQ(parsed.fileSpec, "");
  }
}

TEST(CommandLineTest, EmptyKeysStoreNothing) {
  for (const char* argument : {"/=5", "/", "-"}) {
    SCOPED_TRACE(argument);
    Parsed parsed = ParseArguments({argument});
    EXPECT_FALSE(parsed.settings.HasKey(""));
    EXPECT_EQ(parsed.fileSpec, "");
  }
}

TEST(CommandLineTest, LaterOptionReplacesEarlier) {
  Parsed parsed = ParseArguments({"/p=PC", "/P=XBOX"});
  EXPECT_EQ(ValueAt(parsed.settings, "p", ePriorityAny), "XBOX");
}

TEST(CommandLineTest, AbsolutePathsAreFileSpecifications) {
  struct Case {
    const char* argument;
    bool option;
  };
  const Case cases[] = {
      {"/art/textures", false}, {"/data/", false},       {"/p=PC", true},
      {"/threads", true},       {"/targetroot=/out/x", true}, {"/a/b=c", false},
      {"-/odd", true},          {"x.tif", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(CommandLine::IsOption(c.argument), c.option);
  }
  Parsed parsed = ParseArguments({"/art/textures", "/p=PC"});
  EXPECT_EQ(parsed.fileSpec, "/art/textures");
  EXPECT_EQ(ValueAt(parsed.settings, "p", ePriorityCommandLine), "PC");
}
