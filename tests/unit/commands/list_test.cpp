// Tests of the text listing: section layout, name order, mark states and stack alignment.
#include "commands/list.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

constexpr std::string_view k_no_locations = "No locations set! Use 'ravo set' to set a location.\n";
constexpr std::string_view k_no_mark =
    "No marked path! Use 'ravo mark' to mark the current path.\n";
constexpr std::string_view k_no_stack =
    "No paths on the stack! Use 'ravo push' to add the current path.\n";
constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// The whole listing around three section bodies; each body is followed by the closing empty line.
std::string listing(std::string_view locations, std::string_view mark, std::string_view stack) {
  std::string text = "Locations\n=========\n\n";
  text += locations;
  text += "\nMark\n====\n\n";
  text += mark;
  text += "\nStack\n=====\n\n";
  text += stack;
  text += "\n";
  return text;
}

TEST(RenderListing, EmptyStoreShowsTheThreeEmptySectionTexts) {
  EXPECT_EQ(render_listing(RavoStore{}), listing(k_no_locations, k_no_mark, k_no_stack));
}

TEST(RenderListing, FilledStoreShowsEverySection) {
  RavoStore store;
  store.locations = {{"proj", "/home/u/proj"}, {"docs", "/home/u/docs"}};
  store.mark = "/tmp";
  store.stack = {"/home/u", "/home/u/proj"};
  EXPECT_EQ(render_listing(store), listing("docs: /home/u/docs\nproj: /home/u/proj\n", "/tmp\n",
                                           "  0: /home/u\n  1: /home/u/proj\n"));
}

TEST(RenderListing, NamesAreSortedByUnsignedBytes) {
  struct Case {
    std::vector<std::string> names;  // in insertion order
    std::vector<std::string> sorted;
  };
  const std::vector<Case> cases = {
      {{"alpha", "Zeta"}, {"Zeta", "alpha"}},
      {{"proj2", "proj", "pro"}, {"pro", "proj", "proj2"}},
      {{"proj.old", "proj"}, {"proj", "proj.old"}},
      // Bytes above 0x7F sort after ASCII, not before it as a signed char comparison would.
      {{"\xC3\xA9t\xC3\xA9", "zoo", "Zoo"}, {"Zoo", "zoo", "\xC3\xA9t\xC3\xA9"}},
      {{"b", "a b", "a"}, {"a", "a b", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sorted.front());
    RavoStore store;
    for (const std::string& name : c.names) {
      store.locations.insert_or_assign(name, "/p/" + name);
    }
    std::string body;
    for (const std::string& name : c.sorted) {
      body += name + ": /p/" + name + "\n";
    }
    EXPECT_EQ(render_listing(store), listing(body, k_no_mark, k_no_stack));
  }
}

TEST(RenderListing, PresentButEmptyMarkIsAnEmptyLineNotTheNoMarkText) {
  RavoStore store;
  store.mark = "";
  EXPECT_EQ(render_listing(store), listing(k_no_locations, "\n", k_no_stack));
}

TEST(RenderListing, StackPositionsAreRightAlignedInThreeColumns) {
  RavoStore store;
  std::string body;
  const std::vector<std::string> positions = {"  0", "  1", "  2", "  3", "  4", "  5",
                                              "  6", "  7", "  8", "  9", " 10"};
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::string path = "/d" + std::to_string(i);
    store.stack.push_back(path);
    body += positions[i] + ": " + path + "\n";
  }
  EXPECT_EQ(render_listing(store), listing(k_no_locations, k_no_mark, body));
}

TEST(RenderListing, StackPositionsWiderThanThreeColumnsAreNotCut) {
  RavoStore store;
  store.stack.assign(1001, "/d");
  const std::string text = render_listing(store);
  EXPECT_NE(text.find("\n999: /d\n1000: /d\n\n"), std::string::npos);
  EXPECT_NE(text.find("\n 99: /d\n100: /d\n"), std::string::npos);
}

TEST(RenderListing, InvalidUtf8InPathsShowsAsReplacementCharacter) {
  RavoStore store;
  store.locations = {{"caf\xC3\xA9",
                      "/a\xFF"
                      "b"}};
  store.mark = "/m\xC3";
  store.stack = {"/s\x80\x80/t"};
  const std::string r(k_replacement);
  EXPECT_EQ(render_listing(store),
            listing("caf\xC3\xA9: /a" + r + "b\n", "/m" + r + "\n", "  0: /s" + r + r + "/t\n"));
}

TEST(RenderListing, PlaceholderTextInValuesIsPrintedAsIs) {
  RavoStore store;
  store.locations = {{"{}", "/x/{}"}};
  store.mark = "{}{}";
  store.stack = {"/{}"};
  EXPECT_EQ(render_listing(store), listing("{}: /x/{}\n", "{}{}\n", "  0: /{}\n"));
}

}  // namespace
}  // namespace ravo
