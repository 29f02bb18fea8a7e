// LocationTable: a dense entry array indexed by an open-addressing hash table.
#include "store/location_table.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <utility>

#include <sys/random.h>
#include <unistd.h>

namespace ravo {
namespace {

// The fewest slots a table has; slots_for keeps them at most three quarters full.
constexpr std::size_t k_min_slots = 16;

// Copies of short strings share blocks of this size; longer ones get a block of their own.
constexpr std::size_t k_block_size = std::size_t{16} << 10;

// A 64-bit word from up to 8 bytes, little end first whatever the machine.
std::uint64_t load_word(const char* bytes, std::size_t count) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return word;
}

// The high and low halves of the 128-bit product of `a` and `b`, folded together with xor. With
// an unknown `b`, how a difference in `a` shows in the result depends on `a` and `b` both, so a
// difference chosen in advance does not cancel out under every key (as one in the top bit does
// under a plain multiply, which carries it through unchanged).
std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// A key from the random source in one call, or, when it cannot give one, from the clock, the
// process id and the address of the stack (all the table needs then is names that nobody could
// foresee).
HashSeed random_seed() {
  HashSeed seed;
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) {
    return seed;
  }
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::uint64_t word = static_cast<std::uint64_t>(now) ^
                             (static_cast<std::uint64_t>(::getpid()) << 32) ^
                             reinterpret_cast<std::uintptr_t>(&seed);
  return HashSeed{.a = word, .b = fold_multiply(word, 0x9E3779B97F4A7C15)};
}

constexpr std::uint64_t slot_of(std::uint32_t hash, std::size_t index) {
  return (std::uint64_t{hash} << 32) | (index + 1);
}

constexpr std::uint32_t slot_hash(std::uint64_t slot) {
  return static_cast<std::uint32_t>(slot >> 32);
}

constexpr std::size_t slot_index(std::uint64_t slot) {
  return static_cast<std::size_t>(slot & 0xFFFFFFFF) - 1;
}

// The number of slots that holds `count` entries within the load limit.
std::size_t slots_for(std::size_t count) {
  return std::max(k_min_slots, std::bit_ceil(count + count / 3 + 1));
}

}  // namespace

HashSeed process_hash_seed() {
  static const HashSeed seed = random_seed();
  return seed;
}

std::uint32_t hash_name(std::string_view name, HashSeed seed) {
  constexpr std::uint64_t k_length_multiplier = 0x9E3779B97F4A7C15;
  constexpr std::uint64_t k_key_mask = 0xD6E8FEB86659FD93;
  const std::uint64_t key = seed.b ^ k_key_mask;
  std::uint64_t hash = seed.a ^ (name.size() * k_length_multiplier);
  const char* bytes = name.data();
  std::size_t left = name.size();
  for (; left >= 8; bytes += 8, left -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, 8);
    hash = fold_multiply(hash ^ word, key);
  }
  hash = fold_multiply(hash ^ load_word(bytes, left), key);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

LocationTable::LocationTable(std::initializer_list<Entry> entries) {
  reserve(entries.size());
  for (const Entry& entry : entries) {
    insert_or_assign(entry.name, entry.path);
  }
}

LocationTable::LocationTable(const LocationTable& other) : seed_(other.seed_) {
  // All the bytes in one block, in entry order.
  std::size_t bytes = 0;
  for (const Entry& entry : other) {
    bytes += entry.name.size() + entry.path.size();
  }
  if (bytes > 0) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    block_free_ = blocks_.back().get();
    block_left_ = bytes;
  }
  entries_.reserve(other.entries_.size());
  for (const Entry& entry : other) {
    entries_.push_back(Entry{keep(entry.name), keep(entry.path)});
  }
  // The same entries in the same order: the slots can be taken over as they are.
  slots_ = other.slots_;
}

LocationTable& LocationTable::operator=(const LocationTable& other) {
  if (this != &other) {
    *this = LocationTable(other);
  }
  return *this;
}

LocationTable::LocationTable(LocationTable&& other) noexcept
    : entries_(std::move(other.entries_)),
      slots_(std::move(other.slots_)),
      seed_(other.seed_),
      texts_(std::move(other.texts_)),
      verbatim_(std::move(other.verbatim_)),
      blocks_(std::move(other.blocks_)),
      compact_json_(std::exchange(other.compact_json_, {})),
      block_free_(std::exchange(other.block_free_, nullptr)),
      block_left_(std::exchange(other.block_left_, 0)) {
  other.entries_.clear();
  other.slots_.clear();
  other.verbatim_.clear();
}

LocationTable& LocationTable::operator=(LocationTable&& other) noexcept {
  if (this != &other) {
    entries_ = std::move(other.entries_);
    slots_ = std::move(other.slots_);
    seed_ = other.seed_;
    texts_ = std::move(other.texts_);
    verbatim_ = std::move(other.verbatim_);
    blocks_ = std::move(other.blocks_);
    compact_json_ = std::exchange(other.compact_json_, {});
    block_free_ = std::exchange(other.block_free_, nullptr);
    block_left_ = std::exchange(other.block_left_, 0);
    other.entries_.clear();
    other.slots_.clear();
    other.verbatim_.clear();
  }
  return *this;
}

void LocationTable::reserve(std::size_t count) {
  entries_.reserve(count);
  if (slots_for(count) > slots_.size()) {
    rehash(count);
  }
}

std::size_t LocationTable::probe(std::string_view name, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0 || (slot_hash(slot) == hash && entries_[slot_index(slot)].name == name)) {
      return i;
    }
  }
}

void LocationTable::rehash(std::size_t count) {
  std::vector<std::uint64_t, LargeAllocator<std::uint64_t>> slots(slots_for(count), 0);
  const std::size_t mask = slots.size() - 1;
  for (const std::uint64_t slot : slots_) {
    if (slot == 0) {
      continue;
    }
    std::size_t i = slot_hash(slot) & mask;
    while (slots[i] != 0) {
      i = (i + 1) & mask;
    }
    slots[i] = slot;
  }
  slots_ = std::move(slots);
}

const std::string_view* LocationTable::find(std::string_view name) const {
  if (entries_.empty()) {
    return nullptr;
  }
  const std::uint64_t slot = slots_[probe(name, hash_of(name))];
  return slot == 0 ? nullptr : &entries_[slot_index(slot)].path;
}

void LocationTable::insert_or_assign(std::string_view name, std::string_view path) {
  compact_json_ = {};
  if (!entries_.empty()) {
    const std::uint64_t slot = slots_[probe(name, hash_of(name))];
    if (slot != 0) {
      entries_[slot_index(slot)].path = keep(path);
      return;
    }
  }
  insert_or_assign_owned(keep(name), keep(path));
}

void LocationTable::insert_or_assign_owned(std::string_view name, std::string_view path) {
  compact_json_ = {};
  if (slots_for(entries_.size() + 1) > slots_.size()) {
    rehash(std::max(entries_.size() + 1, entries_.size() * 2));
  }
  const std::uint32_t hash = hash_of(name);
  const std::size_t i = probe(name, hash);
  if (slots_[i] != 0) {
    entries_[slot_index(slots_[i])].path = path;
    return;
  }
  slots_[i] = slot_of(hash, entries_.size());
  entries_.push_back(Entry{name, path});
}

bool LocationTable::index_appended() {
  compact_json_ = {};
  // Slot loads miss the cache at random. Hashing a few entries ahead lets every slot be fetched
  // well before it is needed, so that the misses overlap instead of following one another.
  constexpr std::size_t k_ahead = 16;
  const std::size_t count = entries_.size();
  slots_.assign(slots_for(count), 0);
  const std::size_t mask = slots_.size() - 1;
  std::array<std::uint32_t, k_ahead> hashes{};
  for (std::size_t i = 0; i < std::min(count, k_ahead); ++i) {
    hashes[i] = hash_of(entries_[i].name);
    __builtin_prefetch(&slots_[hashes[i] & mask], 1);
  }
  bool repeated = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t hash = hashes[i % k_ahead];
    if (i + k_ahead < count) {
      const std::uint32_t later = hash_of(entries_[i + k_ahead].name);
      hashes[i % k_ahead] = later;
      __builtin_prefetch(&slots_[later & mask], 1);
    }
    const std::size_t at = probe(entries_[i].name, hash);
    if (slots_[at] != 0) {
      repeated = true;
      break;
    }
    slots_[at] = slot_of(hash, i);
  }
  if (!repeated) {
    return true;
  }
  // A name given twice (not something ravo writes): the one-by-one way keeps the last path.
  std::vector<Entry, LargeAllocator<Entry>> entries = std::move(entries_);
  entries_.clear();
  slots_.clear();
  reserve(entries.size());
  for (const Entry& entry : entries) {
    insert_or_assign_owned(entry.name, entry.path);
  }
  return false;
}

bool LocationTable::erase(std::string_view name) {
  if (entries_.empty()) {
    return false;
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = probe(name, hash_of(name));
  if (slots_[hole] == 0) {
    return false;
  }
  compact_json_ = {};
  const std::size_t index = slot_index(slots_[hole]);
  // Backward-shift deletion: later slots of the run that may sit at the hole move into it, so
  // that no probe stops early at a gap.
  for (std::size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
    const std::size_t home = slot_hash(slots_[next]) & mask;
    // The slot may move back when its home is not inside the (cyclic) stretch hole+1 .. next.
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = 0;
  // The last entry fills the gap in the array, and its slot learns its new index.
  const std::size_t last = entries_.size() - 1;
  if (index != last) {
    const Entry& moved = entries_[last];
    const std::uint32_t hash = hash_of(moved.name);
    const std::size_t at = probe(moved.name, hash);
    slots_[at] = slot_of(hash, index);
    entries_[index] = moved;
  }
  entries_.pop_back();
  return true;
}

std::string_view LocationTable::adopt(FileBytes text, Verbatim verbatim) {
  texts_.push_back(std::make_unique<FileBytes>(std::move(text)));
  const std::string_view kept = texts_.back()->view();
  if (verbatim == Verbatim::yes) {
    const auto start = reinterpret_cast<std::uintptr_t>(kept.data());
    verbatim_.emplace_back(start, start + kept.size());
  }
  return kept;
}

std::string_view LocationTable::keep(std::string_view bytes) {
  if (bytes.empty()) {
    return {};
  }
  if (bytes.size() > block_left_) {
    if (bytes.size() > k_block_size / 4) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(bytes.size()));
      std::memcpy(blocks_.back().get(), bytes.data(), bytes.size());
      return {blocks_.back().get(), bytes.size()};
    }
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(k_block_size));
    block_free_ = blocks_.back().get();
    block_left_ = k_block_size;
  }
  char* const copy = block_free_;
  std::memcpy(copy, bytes.data(), bytes.size());
  block_free_ += bytes.size();
  block_left_ -= bytes.size();
  return {copy, bytes.size()};
}

bool operator==(const LocationTable& a, const LocationTable& b) {
  if (a.size() != b.size()) {
    return false;
  }
  return std::all_of(a.begin(), a.end(), [&b](const LocationTable::Entry& entry) {
    const std::string_view* path = b.find(entry.name);
    return path != nullptr && *path == entry.path;
  });
}

}  // namespace ravo
