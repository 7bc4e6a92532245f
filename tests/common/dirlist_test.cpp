// Directory lists: names back to back, each with its NUL, and a length that
// counts every NUL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/dirlist.h"
#include "support/fixture.h"

namespace {

using DirectoryListTest = tolk_test::TolkTest;

std::vector<std::string> names_of(const std::string &list) {
  std::vector<std::string> names;
  for (const char *e = tolk::directory_list_next(list.data(), list.size(), nullptr);
       e != nullptr; e = tolk::directory_list_next(list.data(), list.size(), e))
    names.emplace_back(e);
  return names;
}

TEST_F(DirectoryListTest, CountsWalksAndJoins) {
  using namespace std::string_literals;
  const struct {
    std::string list;
    std::vector<std::string> names;
    std::string joined;
  } cases[] = {
      {""s, {}, ""s},
      {"/usr/share/locale\0"s, {"/usr/share/locale"}, "/usr/share/locale\0"s},
      {"d1\0d2\0d3\0"s, {"d1", "d2", "d3"}, "d1;d2;d3\0"s},
      // An empty name is a name like any other.
      {"a\0\0b\0"s, {"a", "", "b"}, "a;;b\0"s},
      {"\0"s, {""}, "\0"s},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.list));
    EXPECT_EQ(tolk::directory_list_count(c.list.data(), c.list.size()), c.names.size());
    EXPECT_EQ(names_of(c.list), c.names);
    std::string joined = c.list;
    tolk::directory_list_join(joined.data(), joined.size(), ';');
    EXPECT_EQ(joined, c.joined);
  }
}

TEST_F(DirectoryListTest, NextStopsAtTheLengthNotAtTheBytesBeyond) {
  // Only the first two names belong to the list.
  const char block[] = "one\0two\0three";
  EXPECT_EQ(names_of(std::string(block, 8)), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(tolk::directory_list_next(block, 0, nullptr), nullptr);
}

}  // namespace
