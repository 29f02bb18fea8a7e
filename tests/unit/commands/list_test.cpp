// Tests of the text listing: section layout, name order, mark states and stack alignment.
#include "commands/list.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

// Compares the output of render_listing with text put together here. The constants hold what an
// empty section shows, and listing() sets three bodies between the fixed headings, so a row states
// only what differs. stack_of() makes stacks whose paths carry their own position. The first two
// tests compare whole listings, for content and for name order; the last one searches a long
// listing for the few lines where the width of the position changes.
constexpr std::string_view k_no_locations = "No locations set! Use 'ravo set' to set a location.\n";
constexpr std::string_view k_no_mark =
    "No marked path! Use 'ravo mark' to mark the current path.\n";
constexpr std::string_view k_no_stack =
    "No paths on the stack! Use 'ravo push' to add the current path.\n";
// U+FFFD in UTF-8, three bytes for one character.
constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// The whole listing around three section bodies; each body is followed by the closing empty line.
std::string listing(std::string_view locations, std::string_view mark, std::string_view stack) {
  // A body must end in its own line feed: the "\n" that opens the next heading then makes the
  // empty line, as in "/tmp\n" before "\nStack".
  std::string text = "Locations\n=========\n\n";
  text += locations;
  text += "\nMark\n====\n\n";
  text += mark;
  text += "\nStack\n=====\n\n";
  text += stack;
  text += "\n";
  return text;
}

// A store with the stack holding /d0 to /d{count - 1}.
RavoStore stack_of(std::size_t count) {
  RavoStore store;
  // The path repeats the index, so a wrong position or order shows in the line itself, as in " 10:
  // /d10".
  for (std::size_t i = 0; i < count; ++i) {
    store.stack.push_back("/d" + std::to_string(i));
  }
  return store;
}

TEST(RenderListing, ShowsEachSectionOrItsEmptyText) {
  // A std::string, because the expected texts below join it to literals with +, which a
  // string_view does not offer.
  const std::string r(k_replacement);
  struct Case {
    std::string label;
    RavoStore store;
    std::string expected;
  };
  // In the invalid UTF-8 row each stray byte gives one replacement character, so "\x80\x80" gives
  // two, and the cut-off "\xC3" gives one. The literal "/a\xFF" is split from "b" because b is a
  // hex digit and would be read as part of the escape.
  const std::vector<Case> cases = {
      {"empty store: the three empty section texts", RavoStore{},
       listing(k_no_locations, k_no_mark, k_no_stack)},
      {"every section filled",
       RavoStore{.locations = {{"proj", "/home/u/proj"}, {"docs", "/home/u/docs"}},
                 .mark = "/tmp",
                 .stack = {"/home/u", "/home/u/proj"}},
       listing("docs: /home/u/docs\nproj: /home/u/proj\n", "/tmp\n",
               "  0: /home/u\n  1: /home/u/proj\n")},
      {"a present but empty mark is an empty line, not the no-mark text", RavoStore{.mark = ""},
       listing(k_no_locations, "\n", k_no_stack)},
      {"stack positions right-aligned in three columns", stack_of(11),
       listing(k_no_locations, k_no_mark,
               "  0: /d0\n  1: /d1\n  2: /d2\n  3: /d3\n  4: /d4\n  5: /d5\n  6: /d6\n"
               "  7: /d7\n  8: /d8\n  9: /d9\n 10: /d10\n")},
      {"invalid UTF-8 in paths shows as the replacement character",
       RavoStore{.locations = {{"caf\xC3\xA9",
                                "/a\xFF"
                                "b"}},
                 .mark = "/m\xC3",
                 .stack = {"/s\x80\x80/t"}},
       listing("caf\xC3\xA9: /a" + r + "b\n", "/m" + r + "\n", "  0: /s" + r + r + "/t\n")},
      {"placeholder text in values printed as it is",
       RavoStore{.locations = {{"{}", "/x/{}"}}, .mark = "{}{}", .stack = {"/{}"}},
       listing("{}: /x/{}\n", "{}{}\n", "  0: /{}\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(render_listing(c.store), c.expected);
  }
}

// Each row fills a store in insertion order and expects the lines in sorted order, with mark and
// stack left empty. "Zeta" comes before "alpha" because Z is 0x5A and a is 0x61, and a name that
// is a prefix of another comes first.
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
    // front() needs a row with at least one name.
    SCOPED_TRACE(c.sorted.front());
    RavoStore store;
    for (const std::string& name : c.names) {
      // Names within a row must differ: a repeated one would replace its entry here but still add
      // a second line to the expected body.
      store.locations.insert_or_assign(name, "/p/" + name);
    }
    std::string body;
    for (const std::string& name : c.sorted) {
      body += name + ": /p/" + name + "\n";
    }
    EXPECT_EQ(render_listing(store), listing(body, k_no_mark, k_no_stack));
  }
}

TEST(RenderListing, StackPositionsWiderThanThreeColumnsAreNotCut) {
  RavoStore store;
  // 1001 entries give positions 0 to 1000, the smallest stack that reaches four digits.
  store.stack.assign(1001, "/d");
  const std::string text = render_listing(store);
  // The line feed before 999 shows that it has no padding, and the empty line after 1000 that it
  // is the last entry.
  EXPECT_NE(text.find("\n999: /d\n1000: /d\n\n"), std::string::npos);
  // The step from two digits to three: 99 still gets one space, 100 fills the column.
  EXPECT_NE(text.find("\n 99: /d\n100: /d\n"), std::string::npos);
}

}  // namespace
}  // namespace ravo
