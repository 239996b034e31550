#include "base/UrlText.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlText, RedactsEveryPasswordAndNothingElse) {
  const struct {
    const char* text;
    const char* redacted;
  } rows[] = {
      {"/cache=http://builder:s3cret@cache:8080/rc", "/cache=http://builder:***@cache:8080/rc"},
      {"https://u:p@h", "https://u:***@h"},
      {"http://u:p%40ss@h/x?y=z@w", "http://u:***@h/x?y=z@w"},
      {"http://user@host/rc", "http://user@host/rc"},
      {"http://host:8080/rc", "http://host:8080/rc"},
      {"/cache=/mnt/rc-cache", "/cache=/mnt/rc-cache"},
      {"mail me@home:now", "mail me@home:now"},
      {"a http://a:1@h b https://b:2@i/", "a http://a:***@h b https://b:***@i/"},
      {"cache 'http://a:b:c@h/' down", "cache 'http://a:***@h/' down"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(RedactUrlPasswords(row.text), row.redacted);
  }
}

TEST(UrlText, SplitsTheUserPartOffAUrl) {
  std::string bare, user, password;
  ASSERT_TRUE(SplitUrlUser("http://build%3Aer:p%40ss@cache:8080/rc", bare, user, password));
  EXPECT_EQ(bare, "http://cache:8080/rc");
  EXPECT_EQ(user, "build:er");
  EXPECT_EQ(password, "p@ss");
  ASSERT_TRUE(SplitUrlUser("https://token@h/", bare, user, password));
  EXPECT_EQ(bare, "https://h/");
  EXPECT_EQ(user, "token");
  EXPECT_EQ(password, "");
  EXPECT_FALSE(SplitUrlUser("http://cache:8080/rc@x", bare, user, password));
  EXPECT_FALSE(SplitUrlUser("/mnt/cache", bare, user, password));
}

}  // namespace
