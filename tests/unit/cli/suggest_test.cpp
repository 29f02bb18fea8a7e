// The Jaro similarity and the ordering of suggestions.
#include "cli/suggest.hpp"

#include <gtest/gtest.h>

namespace ravo {
namespace {

TEST(SuggestTest, JaroSimilarity) {
  struct Case {
    const char* a;
    const char* b;
    double expected;
  };
  const Case cases[] = {
      {"", "", 1.0},
      {"", "a", 0.0},
      {"a", "", 0.0},
      {"martha", "marhta", 0.944444444444},
      {"dixon", "dicksonx", 0.766666666667},
      {"jellyfish", "smellyfish", 0.896296296296},
      {"lst", "list", 0.916666666667},
      {"abc", "xyz", 0.0},
      // Characters, not bytes: é is one character on both sides.
      {"caf\xc3\xa9", "cafe", 0.833333333333},
      {"caf\xc3\xa9", "caf\xc3\xa9", 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_NEAR(jaro(c.a, c.b), c.expected, 1e-9);
  }
}

TEST(SuggestTest, SimilarCandidatesAscendWithTiesInOrder) {
  EXPECT_EQ(similar_candidates("rset", {"set", "go", "unset"}),
            (std::vector<std::string_view>{"unset", "set"}));
  // Equal scores keep the declaration order, so the last one is the one offered.
  EXPECT_EQ(similar_candidates("ab", {"abx", "aby"}),
            (std::vector<std::string_view>{"abx", "aby"}));
  EXPECT_TRUE(similar_candidates("zzz", {"list", "set"}).empty());
  // Exactly 0.7 is not enough.
  EXPECT_TRUE(similar_candidates("", {"a"}).empty());
}

}  // namespace
}  // namespace ravo
