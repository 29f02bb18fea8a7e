// Tests for the location table: random work checked against std::map, the ownership of its
// bytes through copies, moves and adopted text, and names crafted against the unkeyed hash.
#include "store/location_table.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace ravo {
namespace {

// The table's entries as an ordered map.
std::map<std::string, std::string> contents(const LocationTable& table) {
  std::map<std::string, std::string> map;
  for (const auto& [name, path] : table) {
    EXPECT_TRUE(map.emplace(name, path).second) << "name twice: " << name;
  }
  return map;
}

// Every lookup the model can answer, including names that are gone.
void expect_same(const LocationTable& table, const std::map<std::string, std::string>& model,
                 std::size_t name_range) {
  ASSERT_EQ(table.size(), model.size());
  EXPECT_EQ(contents(table), model);
  for (std::size_t i = 0; i < name_range; ++i) {
    const std::string name = "n" + std::to_string(i);
    const std::string_view* path = table.find(name);
    const auto expected = model.find(name);
    if (expected == model.end()) {
      EXPECT_EQ(path, nullptr) << name;
    } else {
      ASSERT_NE(path, nullptr) << name;
      EXPECT_EQ(*path, expected->second) << name;
    }
  }
}

TEST(LocationTableTest, RandomWorkMatchesAMap) {
  // Few distinct names and many erasures, so that probe runs wrap around the slot array and
  // erasing has to shift entries back across the end.
  for (const std::size_t name_range : {std::size_t{5}, std::size_t{40}, std::size_t{3'000}}) {
    SCOPED_TRACE(name_range);
    std::mt19937 rng(static_cast<unsigned>(name_range));
    std::uniform_int_distribution<std::size_t> pick(0, name_range - 1);
    std::uniform_int_distribution<int> action(0, 9);
    LocationTable table;
    std::map<std::string, std::string> model;
    for (int step = 0; step < 20'000; ++step) {
      const std::string name = "n" + std::to_string(pick(rng));
      if (action(rng) < 4) {
        EXPECT_EQ(table.erase(name), model.erase(name) == 1) << name;
      } else {
        const std::string path =
            "/p/" + std::to_string(step) + std::string(static_cast<std::size_t>(step % 40), 'x');
        table.insert_or_assign(name, path);
        model.insert_or_assign(name, path);
      }
      if (step % 2'000 == 0) {
        expect_same(table, model, name_range);
      }
    }
    expect_same(table, model, name_range);
  }
}

TEST(LocationTableTest, EmptyNamesAndPathsAreEntries) {
  LocationTable table{{"", "/root"}, {"empty", ""}};
  ASSERT_NE(table.find(""), nullptr);
  EXPECT_EQ(*table.find(""), "/root");
  ASSERT_NE(table.find("empty"), nullptr);
  EXPECT_EQ(*table.find("empty"), "");
  EXPECT_EQ(table.find("missing"), nullptr);
  EXPECT_TRUE(table.erase(""));
  EXPECT_FALSE(table.erase(""));
  EXPECT_EQ(table.size(), 1u);
}

TEST(LocationTableTest, CopiesAndMovesOwnTheirBytes) {
  LocationTable original;
  {
    std::string text = "alpha/one beta/two";
    const std::string_view adopted =
        original.own_text(FileBytes(std::move(text)), LocationTable::CheckedUtf8::no);
    original.insert_or_assign_owned(adopted.substr(0, 5), adopted.substr(5, 4));
    original.insert_or_assign_owned(adopted.substr(10, 4), adopted.substr(14, 4));
  }
  original.insert_or_assign("gamma", std::string(5'000, 'g'));
  const std::map<std::string, std::string> expected = {
      {"alpha", "/one"}, {"beta", "/two"}, {"gamma", std::string(5'000, 'g')}};

  LocationTable copy = original;
  LocationTable moved = std::move(original);
  // The moved-from table is empty and usable on its own.
  EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): checked on purpose
  original.insert_or_assign("delta", "/four");
  moved = LocationTable{};
  EXPECT_EQ(contents(copy), expected);
  EXPECT_TRUE(moved.empty());

  LocationTable assigned;
  assigned = copy;
  copy.insert_or_assign("alpha", "/changed");
  EXPECT_EQ(contents(assigned), expected);
  EXPECT_TRUE(assigned == LocationTable(assigned));
  EXPECT_FALSE(assigned == copy);
}

// `count` names whose unkeyed hashes all end in the same `bits` bits: what anyone could make in
// advance to pile names onto one slot.
std::vector<std::string> crafted_names(std::size_t count, unsigned bits) {
  const std::uint32_t mask = (1u << bits) - 1;
  std::vector<std::string> names;
  for (std::uint64_t i = 0; names.size() < count; ++i) {
    std::string name = "n" + std::to_string(i);
    if ((hash_name(name, HashSeed{}) & mask) == 0) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

// The largest number of `names` whose hashes under `seed` end in the same `bits` bits.
std::size_t largest_pile(const std::vector<std::string>& names, HashSeed seed, unsigned bits) {
  std::vector<std::size_t> piles(std::size_t{1} << bits, 0);
  for (const std::string& name : names) {
    ++piles[hash_name(name, seed) & (piles.size() - 1)];
  }
  return *std::max_element(piles.begin(), piles.end());
}

TEST(LocationTableTest, CraftedNamesSpreadUnderTheProcessKey) {
  constexpr unsigned k_bits = 12;
  const std::vector<std::string> names = crafted_names(400, k_bits);
  ASSERT_EQ(largest_pile(names, HashSeed{}, k_bits), names.size());
  // 400 names over 4096 ends: a pile of 8 is already far beyond chance.
  EXPECT_LT(largest_pile(names, process_hash_seed(), k_bits), 8u);
  EXPECT_LT(largest_pile(names, HashSeed{1, 0}, k_bits), 8u);
  EXPECT_LT(largest_pile(names, HashSeed{0, 1}, k_bits), 8u);
}

TEST(LocationTableTest, CollidingNamesStillWork) {
  // Under the unkeyed hash these names all probe from the same few slots: lookups, replacement
  // and removal must still find each one.
  const std::vector<std::string> names = crafted_names(300, 8);
  for (const HashSeed seed : {HashSeed{}, process_hash_seed()}) {
    LocationTable table(seed);
    std::map<std::string, std::string> model;
    for (const std::string& name : names) {
      table.insert_or_assign(name, "/" + name);
      model[name] = "/" + name;
    }
    for (std::size_t i = 0; i < names.size(); i += 3) {
      EXPECT_TRUE(table.erase(names[i]));
      model.erase(names[i]);
    }
    table.insert_or_assign(names[1], "/changed");
    model[names[1]] = "/changed";
    EXPECT_EQ(contents(table), model);
    for (const std::string& name : names) {
      const std::string_view* path = table.find(name);
      const auto expected = model.find(name);
      EXPECT_EQ(path != nullptr, expected != model.end()) << name;
      if (path != nullptr && expected != model.end()) {
        EXPECT_EQ(*path, expected->second) << name;
      }
    }
    // A copy keeps the key its slots were made with.
    EXPECT_TRUE(LocationTable(table) == table);
  }
}

}  // namespace
}  // namespace ravo
