/*
 * Checks how a path is taken apart: which leading characters count as a drive, and where
 * directory, name and extension begin and end. Tables pair each input with its expected parts, and
 * the split results are compared both as text and as positions in the input string. A null path
 * and one of about 800,000 characters cover the extremes.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/fixture.h"

namespace {

using tolk::platform::drive_letter;
using tolk::platform::PathParts;
using tolk::platform::split_path;
using tolk_test::TolkTest;

class PathTest : public TolkTest {};

TEST_F(PathTest, DriveLetterIsAnAsciiLetterFollowedByAColon) {
  struct Case {
    const char *path;
    // The letter in the case it was written, or 0 for no drive. The characters @ [ ` { are the
    // direct neighbours of A-Z and a-z in ASCII, so a range check off by one fails here.
    int expected;
  } const cases[] = {
      {"D:/app", 'D'},      {"d:", 'd'},          {"z:rel", 'z'},
      {"A:\\x", 'A'},       {"", 0},              {"D", 0},
      {":/x", 0},           {"1:/x", 0},          {"/D:/x", 0},
      {"DD:/x", 0},         {"@:/x", 0},          {"[:/x", 0},
      {"`:/x", 0},          {"{:/x", 0},          {"\xc4:/x", 0},
      {"\\\\server\\x", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(drive_letter(c.path), c.expected) << c.path;
  EXPECT_EQ(drive_letter(nullptr), 0);
}

// Parts are not NUL-terminated: the drive of "d:/a/b/name.ext" runs on into the directory, so only
// the length bounds it.
std::string_view view(const char *p, size_t n) { return {p, n}; }

TEST_F(PathTest, SplitGivesDriveDirectoryNameAndExtension) {
  struct Case {
    // The last dot of the name starts the extension unless it is the name's first character:
    // ".profile" has none, ".x.y" gives ".y".
    const char *path, *drive, *directory, *name, *extension;
  } const cases[] = {
      {"d:/a/b/name.ext", "d:", "/a/b/", "name", ".ext"},
      {"X:/XFree86/lib/X11/locale", "X:", "/XFree86/lib/X11/", "locale", ""},
      {"C:\\dir\\sub\\file.tar.gz", "C:", "\\dir\\sub\\", "file.tar", ".gz"},
      {"c:/mixed\\seps/f", "c:", "/mixed\\seps/", "f", ""},
      {"e:name.txt", "e:", "", "name", ".txt"},
      {"e:", "e:", "", "", ""},
      {"/usr/share/locale/", "", "/usr/share/locale/", "", ""},
      {"relative", "", "", "relative", ""},
      {"po/de.mo", "", "po/", "de", ".mo"},
      {"a/.profile", "", "a/", ".profile", ""},
      {"a/.x.y", "", "a/", ".x", ".y"},
      {"a.b/c", "", "a.b/", "c", ""},
      {"a/..", "", "a/", ".", "."},
      {"a/name.", "", "a/", "name", "."},
      {"", "", "", "", ""},
      {"1:/x", "", "1:/", "x", ""},
  };
  for (const auto &c : cases) {
    const PathParts p = split_path(c.path);
    EXPECT_EQ(view(p.drive, p.drive_length), c.drive) << c.path;
    EXPECT_EQ(view(p.directory, p.directory_length), c.directory) << c.path;
    EXPECT_EQ(view(p.name, p.name_length), c.name) << c.path;
    EXPECT_EQ(view(p.extension, p.extension_length), c.extension) << c.path;
    // The parts are consecutive views that cover the whole path.
    EXPECT_EQ(p.drive, c.path);
    EXPECT_EQ(p.directory, p.drive + p.drive_length);
    // Empty parts need a position too: for "e:", name and extension both point at the terminator.
    EXPECT_EQ(p.name, p.directory + p.directory_length);
    EXPECT_EQ(p.extension, p.name + p.name_length);
    EXPECT_EQ(p.extension + p.extension_length, c.path + std::string_view(c.path).size());
  }
  const PathParts none = split_path(nullptr);
  EXPECT_EQ(none.drive_length + none.directory_length + none.name_length +
                none.extension_length, 0u);
}

TEST_F(PathTest, SplitOfAHugePathStaysInsideIt) {
  std::string path = "q:";
  for (int i = 0; i < 200000; ++i) path += "dir\\";
  path += "file.ext";
  const PathParts p = split_path(path.c_str());
  EXPECT_EQ(p.drive_length, 2u);
  // Less 2 for "q:" and 8 for "file.ext", 800,000 characters remain, more than 16 bits can count.
  EXPECT_EQ(p.directory_length, path.size() - 2 - 8);
  EXPECT_EQ(view(p.name, p.name_length), "file");
  EXPECT_EQ(view(p.extension, p.extension_length), ".ext");
}

}  // namespace
