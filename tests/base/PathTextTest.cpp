// A path's folder, name and extension: the extension picks the converter and the per-extension
// rule, so a dot in a folder's name or a name without one must not give a wrong one.
#include <gtest/gtest.h>

#include <string>

#include "base/PathText.h"

namespace {

TEST(PathText, SplitsFolderNameAndExtensionAtEitherSeparator) {
  const struct {
    std::string path, folder, name, extension;
  } cases[] = {
      {"a/b.tga", "a/", "b.tga", "tga"},
      {"a\\b.TGA", "a\\", "b.TGA", "TGA"},
      {"b.tga", "", "b.tga", "tga"},
      {"x.y/b", "x.y/", "b", ""},
      {"x.y\\b", "x.y\\", "b", ""},
      {"a/b.tar.gz", "a/", "b.tar.gz", "gz"},
      {"a/.hidden", "a/", ".hidden", "hidden"},
      {"a/b.", "a/", "b.", ""},
      {"a/", "a/", "", ""},
      {"", "", "", ""},
      {"C:/data/x.tga", "C:/data/", "x.tga", "tga"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetFolder(c.path), c.folder);
    EXPECT_EQ(GetFileName(c.path), c.name);
    EXPECT_EQ(GetExtension(c.path), c.extension);
  }
}

}  // namespace
