/*
 * Ranks known words by how close they are to a typed one. Both texts are first decoded into
 * characters, so a multi-byte letter weighs as much as an ASCII one. jaro() scores a pair, and
 * similar_candidates() keeps and sorts the good scores.
 */
#include "cli/suggest.hpp"

#include "util/text.hpp"

#include <algorithm>
#include <utility>

namespace ravo {
namespace {

// Unicode characters of `text`; an invalid sequence counts as one character of its own.
std::vector<char32_t> characters(std::string_view text) {
  std::vector<char32_t> chars;
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = decode_utf8(text.substr(i));
    // Different invalid sequences all become U+FFFD and so compare as equal.
    chars.push_back(step.code_point.value_or(0xFFFD));
    i += step.length;
  }
  return chars;
}

}  // namespace

double jaro(std::string_view a_text, std::string_view b_text) {
  const std::vector<char32_t> a = characters(a_text);
  const std::vector<char32_t> b = characters(b_text);
  if (a.empty() && b.empty()) {
    return 1.0;
  }
  if (a.empty() || b.empty()) {
    return 0.0;
  }
  std::size_t window = std::max(a.size(), b.size()) / 2;
  // Equal characters match only within this distance: for lengths 6 and 4 it is 6 / 2 - 1 = 2. The
  // test keeps the unsigned value from wrapping when both texts have one character.
  window = window > 0 ? window - 1 : 0;

  std::vector<bool> a_matched(a.size(), false);
  std::vector<bool> b_matched(b.size(), false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t low = i > window ? i - window : 0;
    const std::size_t high = std::min(b.size(), i + window + 1);
    for (std::size_t j = low; j < high; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = true;
        b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) {
    return 0.0;
  }
  std::size_t transpositions = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) {
      continue;
    }
    // Needs no bounds check, since both sides have the same number of matched characters.
    while (!b_matched[j]) {
      ++j;
    }
    if (a[i] != b[j]) {
      ++transpositions;
    }
    ++j;
  }
  // Each swapped pair was counted from both sides. "martha" and "marhta" have 6 matches and 2
  // differences, so 1 transposition, giving (1 + 1 + 5/6) / 3, about 0.944.
  transpositions /= 2;
  const auto m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          static_cast<double>(matches - transpositions) / m) /
         3.0;
}

std::vector<std::string_view> similar_candidates(std::string_view typed,
                                                 const std::vector<std::string_view>& candidates) {
  std::vector<std::pair<double, std::string_view>> scored;
  for (std::string_view candidate : candidates) {
    const double score = jaro(typed, candidate);
    if (score > 0.7) {
      scored.emplace_back(score, candidate);
    }
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string_view> result;
  result.reserve(scored.size());
  for (const auto& [score, candidate] : scored) {
    result.push_back(candidate);
  }
  return result;
}

}  // namespace ravo
