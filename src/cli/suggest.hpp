// Spelling suggestions: the Jaro similarity and the "did you mean" candidate lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ravo {

/// The Jaro similarity of two texts, compared by Unicode character: 1 for two empty texts, 0
/// when only one is empty.
double jaro(std::string_view a, std::string_view b);

/// The candidates whose similarity to `typed` is above 0.7, by increasing similarity; ties keep
/// the order of `candidates`, so the best match is the last element.
std::vector<std::string_view> similar_candidates(std::string_view typed,
                                                 const std::vector<std::string_view>& candidates);

}  // namespace ravo
