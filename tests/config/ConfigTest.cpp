#include "config/Config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CountingRegistry : IConfigKeyRegistry {
  void VerifyKeyRegistration(const char* key) override { keys.push_back(key); }
  std::vector<std::string> keys;
};

// Shows the entries of a store: CopyConfig sends them through SetConfigKey in map order.
class RecordingConfig : public Config {
 public:
  void SetConfigKey(int priority, const char* key, const char* value) override {
    calls.push_back(std::to_string(priority) + " " + key + "=" + value);
    Config::SetConfigKey(priority, key, value);
  }
  std::vector<std::string> calls;
};

std::vector<std::string> Entries(Config& config) {
  RecordingConfig recorder;
  recorder.CopyConfig(&config);
  return recorder.calls;
}

// A store that cannot hand out its entries.
class OpaqueConfig : public Config {
 public:
  Config* GetInternalRepresentation() override { return nullptr; }
};

TEST(ConfigTest, ReadsPickTheNamedLayerOrTheHighest) {
  Config config;
  config.SetConfigKey(3, "Foo", "a");
  config.SetConfigKey(5, "foo", "b");
  struct Case {
    const char* key;
    int priority;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      {"FOO", ePriorityAny, true, "b"}, {"FOO", 3, true, "a"},   {"foo", 5, true, "b"},
      {"FOO", 1, false, "unchanged"},   {"foo", 7, false, "unchanged"},
      {"foo", -1, false, "unchanged"},  {"fo", ePriorityAny, false, "unchanged"},
      {"fooo", ePriorityAny, false, "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " at " + std::to_string(c.priority));
    std::string value = "unchanged";
    EXPECT_EQ(config.GetKeyValue(c.key, value, c.priority), c.found);
    EXPECT_EQ(value, c.value);
  }
  EXPECT_TRUE(config.HasKey("fOO"));
  EXPECT_FALSE(config.HasKey("bar"));
}

TEST(ConfigTest, LayersOutsideTheReadRangeAreStoredButNotRead) {
  Config config;
  config.SetConfigKey(7, "k", "seven");
  config.SetConfigKey(-1, "k", "minus");
  std::string value = "unchanged";
  EXPECT_FALSE(config.GetKeyValue("k", value, ePriorityAny));
  EXPECT_FALSE(config.GetKeyValue("k", value, 7));
  EXPECT_FALSE(config.GetKeyValue("k", value, -1));
  EXPECT_EQ(value, "unchanged");
  EXPECT_EQ(Entries(config), (std::vector<std::string>{"7 k=seven", "-1 k=minus"}));
}

TEST(ConfigTest, EntriesKeepTheFirstSpellingAndLieInKeyOrder) {
  Config config;
  config.SetConfigKey(5, "Key", "red");
  config.SetConfigKey(5, "KEY", "blue");
  config.SetConfigKey(1, "B", "1");
  config.SetConfigKey(3, "a", "2");
  config.SetConfigKey(5, "A", "3");
  config.SetConfigKey(1, "ab", "4");
  config.SetConfigKey(1, "_x", "5");  // "_" sorts before the lower-case letters
  config.SetConfigKey(5, "", "ignored");
  EXPECT_EQ(Entries(config), (std::vector<std::string>{"1 _x=5", "5 A=3", "3 a=2", "1 ab=4",
                                                       "1 B=1", "5 Key=blue"}));
  EXPECT_FALSE(config.HasKey(""));
}

TEST(ConfigTest, FlagReading) {
  struct Case {
    const char* text;
    bool ok;
    bool flag;
  };
  const Case cases[] = {
      {"Yes", true, true},     {"T", true, true},         {"2", true, true},
      {"-1", true, true},      {"1abc", true, true},      {" 1", true, true},
      {"TRUE", true, true},    {"enable", true, true},    {"y", true, true},
      {"0", true, false},      {"disable", true, false},  {"N", true, false},
      {"False", true, false},  {"no", true, false},       {"f", true, false},
      {"maybe", false, false}, {"", false, false},        {"yes ", false, false},
      {"tr", false, false},
  };
  for (const Case& c : cases) {
    for (bool initial : {false, true}) {
      SCOPED_TRACE(std::string("'") + c.text + "' starting from " + (initial ? "true" : "false"));
      Config config;
      config.SetConfigKey(5, "flag", c.text);
      bool flag = initial;
      EXPECT_EQ(config.GetKeyValue("flag", flag, ePriorityAny), c.ok);
      EXPECT_EQ(flag, c.ok ? c.flag : initial);
    }
  }
  Config empty;
  bool flag = true;
  EXPECT_FALSE(empty.GetKeyValue("flag", flag, ePriorityAny));
  EXPECT_TRUE(flag);
}

TEST(ConfigTest, NumberReading) {
  struct Case {
    const char* text;
    bool ok;
    int number;
    float real;
  };
  const Case cases[] = {
      {"12abc", true, 12, 12.0f}, {"-7", true, -7, -7.0f},   {" 42", true, 42, 42.0f},
      {"1.5", true, 1, 1.5f},     {"abc", false, 0, 0.0f},   {"", false, 0, 0.0f},
      {"-0.25x", true, 0, -0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    Config config;
    config.SetConfigKey(3, "n", c.text);
    int number = 99;
    float real = 99.0f;
    EXPECT_EQ(config.GetKeyValue("n", number, ePriorityAny), c.ok);
    EXPECT_EQ(config.GetKeyValue("n", real, 3), c.ok);
    EXPECT_EQ(number, c.ok ? c.number : 99);
    EXPECT_FLOAT_EQ(real, c.ok ? c.real : 99.0f);
  }
  Config config;
  config.SetConfigKey(3, "n", "5");
  int number = 99;
  EXPECT_FALSE(config.GetKeyValue("n", number, 5));  // a named layer that does not hold it
  EXPECT_EQ(number, 99);
}

TEST(ConfigTest, SumOverLayersAndClearPriority) {
  Config config;
  config.SetConfigKey(1, "x", "1");
  config.SetConfigKey(3, "X", "2");
  config.SetConfigKey(5, "x", "3");
  config.SetConfigKey(0, "x", "not a number");
  config.SetConfigKey(-1, "x", "10");   // below the read range, still summed
  config.SetConfigKey(7, "x", "100");   // above ePriorityAny: not summed
  config.SetConfigKey(5, "w", "1000");  // neighbours of the name stay out
  config.SetConfigKey(5, "xa", "1000");
  EXPECT_EQ(config.GetSum("x"), 16);
  EXPECT_EQ(config.GetSum("absent"), 0);

  EXPECT_EQ(config.ClearPriority(5), 3);
  std::string value;
  EXPECT_TRUE(config.GetKeyValue("x", value, ePriorityAny));
  EXPECT_EQ(value, "2");
  EXPECT_EQ(config.GetSum("x"), 13);
  EXPECT_EQ(config.ClearPriority(5), 0);
  EXPECT_EQ(config.ClearPriority(2), 0);
  EXPECT_EQ(Entries(config),
            (std::vector<std::string>{"7 x=100", "3 X=2", "1 x=1", "0 x=not a number", "-1 x=10"}));
}

TEST(ConfigTest, CopyConfigAddsAndOverwritesButKeepsOwnEntries) {
  Config source;
  source.SetConfigKey(1, "A", "one");
  source.SetConfigKey(5, "a", "five");
  source.SetConfigKey(4, "shared", "new");
  Config target;
  target.SetConfigKey(3, "a", "three");
  target.SetConfigKey(4, "Shared", "old");
  target.CopyConfig(&source);
  EXPECT_EQ(Entries(target), (std::vector<std::string>{"5 a=five", "3 a=three", "1 A=one",
                                                       "4 Shared=new"}));

  target.CopyConfig(&target);
  EXPECT_EQ(Entries(target).size(), 4u);

  OpaqueConfig opaque;
  opaque.SetConfigKey(1, "hidden", "x");
  target.CopyConfig(&opaque);
  EXPECT_FALSE(target.HasKey("hidden"));
}

TEST(ConfigTest, CopiesAreIndependentAndShareTheRegistry) {
  CountingRegistry registry;
  Config original;
  original.SetKeyRegistry(&registry);
  original.SetConfigKey(5, "k", "v");
  Config copy(original);
  copy.SetConfigKey(5, "k", "changed");
  copy.SetConfigKey(5, "extra", "1");
  std::string value;
  EXPECT_TRUE(original.GetKeyValue("k", value, ePriorityAny));
  EXPECT_EQ(value, "v");
  EXPECT_FALSE(original.HasKey("extra"));
  EXPECT_TRUE(copy.HasKey("Extra"));
  EXPECT_EQ(registry.keys, (std::vector<std::string>{"k", "extra", "Extra"}));
}

TEST(ConfigTest, EveryReadTellsTheRegistryOnceWithTheCallersSpelling) {
  CountingRegistry registry;
  Config config;
  config.SetKeyRegistry(&registry);
  config.SetConfigKey(5, "Present", "1");
  Config other;
  other.SetConfigKey(1, "copied", "1");
  config.CopyConfig(&other);
  config.ClearPriority(1);
  EXPECT_TRUE(registry.keys.empty()) << "writes, copies and clears read no key";

  std::string text;
  bool flag = false;
  int number = 0;
  float real = 0.0f;
  config.HasKey("ABSENT");
  config.GetKeyValue("pResent", text, ePriorityAny);
  config.GetKeyValue("absent", flag, 3);
  config.GetKeyValue("PRESENT", number, 5);
  config.GetKeyValue("present", real, ePriorityAny);
  config.GetSum("Sum");
  EXPECT_EQ(registry.keys, (std::vector<std::string>{"ABSENT", "pResent", "absent", "PRESENT",
                                                     "present", "Sum"}));
}

}  // namespace
