// LocationTable: a dense entry array indexed by an open-addressing hash table.
#include "store/location_table.hpp"

#include "util/os.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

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

constexpr std::uint64_t slot_of(std::uint32_t hash, std::size_t index) {
  return (std::uint64_t{hash} << 32) | (index + 1);
}

constexpr std::uint32_t slot_hash(std::uint64_t slot) {
  return static_cast<std::uint32_t>(slot >> 32);
}

constexpr std::size_t slot_index(std::uint64_t slot) {
  return static_cast<std::size_t>(slot & 0xFFFFFFFF) - 1;
}

// A slot keeps 1 + the offset of a name in 32 bits while the entries are unread.
constexpr std::size_t k_max_deferred_offset = 0xFFFFFFFF;

// What the text of unread entries starts with, up to the opening brace of the locations object.
constexpr std::string_view k_locations_start = "{\"locations\":{";

// The name whose opening quote is just before `offset` in the text of unread entries: up to the
// next quote, since a name with a quote in it would have been written escaped.
std::string_view name_at(std::string_view text, std::size_t offset) {
  return text.substr(offset, text.find('"', offset) - offset);
}

// The number of slots that holds `count` entries within the load limit.
std::size_t slots_for(std::size_t count) {
  return std::max(k_min_slots, std::bit_ceil(count + count / 3 + 1));
}

}  // namespace

HashSeed process_hash_seed() {
  static const HashSeed seed = [] {
    HashSeed random;
    fill_random(&random, sizeof random);
    return random;
  }();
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

LocationTable::LocationTable(const LocationTable& other) : m_seed(other.m_seed) {
  other.read_deferred();
  // All the bytes in one block, in entry order.
  std::size_t bytes = 0;
  for (const Entry& entry : other) {
    bytes += entry.name.size() + entry.path.size();
  }
  if (bytes > 0) {
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(bytes));
    m_block_free = m_blocks.back().get();
    m_block_left = bytes;
  }
  m_entries.reserve(other.m_entries.size());
  for (const Entry& entry : other) {
    m_entries.push_back(Entry{own_copy(entry.name), own_copy(entry.path)});
  }
  // The same entries in the same order: the slots can be taken over as they are.
  m_slots = other.m_slots;
}

LocationTable& LocationTable::operator=(const LocationTable& other) {
  if (this != &other) {
    *this = LocationTable(other);
  }
  return *this;
}

LocationTable::LocationTable(LocationTable&& other) noexcept
    : m_entries(std::move(other.m_entries)),
      m_slots(std::move(other.m_slots)),
      m_deferred(std::exchange(other.m_deferred, {})),
      m_deferred_count(std::exchange(other.m_deferred_count, 0)),
      m_found(std::exchange(other.m_found, {})),
      m_seed(other.m_seed),
      m_texts(std::move(other.m_texts)),
      m_checked_utf8(std::move(other.m_checked_utf8)),
      m_blocks(std::move(other.m_blocks)),
      m_compact_json(std::exchange(other.m_compact_json, {})),
      m_block_free(std::exchange(other.m_block_free, nullptr)),
      m_block_left(std::exchange(other.m_block_left, 0)) {
  other.m_entries.clear();
  other.m_slots.clear();
  other.m_checked_utf8.clear();
}

LocationTable& LocationTable::operator=(LocationTable&& other) noexcept {
  if (this != &other) {
    m_entries = std::move(other.m_entries);
    m_slots = std::move(other.m_slots);
    m_seed = other.m_seed;
    m_texts = std::move(other.m_texts);
    m_checked_utf8 = std::move(other.m_checked_utf8);
    m_deferred = std::exchange(other.m_deferred, {});
    m_deferred_count = std::exchange(other.m_deferred_count, 0);
    m_found = std::exchange(other.m_found, {});
    m_blocks = std::move(other.m_blocks);
    m_compact_json = std::exchange(other.m_compact_json, {});
    m_block_free = std::exchange(other.m_block_free, nullptr);
    m_block_left = std::exchange(other.m_block_left, 0);
    other.m_entries.clear();
    other.m_slots.clear();
    other.m_checked_utf8.clear();
  }
  return *this;
}

void LocationTable::reserve(std::size_t count) {
  read_deferred();
  m_entries.reserve(count);
  if (slots_for(count) > m_slots.size()) {
    rehash(count);
  }
}

std::size_t LocationTable::probe(std::string_view name, std::uint32_t hash) const {
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = m_slots[i];
    if (slot == 0 || (slot_hash(slot) == hash && m_entries[slot_index(slot)].name == name)) {
      return i;
    }
  }
}

void LocationTable::rehash(std::size_t count) const {
  Slots slots(slots_for(count));
  const std::size_t mask = slots.size() - 1;
  for (const std::uint64_t slot : m_slots) {
    if (slot == 0) {
      continue;
    }
    std::size_t i = slot_hash(slot) & mask;
    while (slots[i] != 0) {
      i = (i + 1) & mask;
    }
    slots[i] = slot;
  }
  m_slots = std::move(slots);
}

const std::string_view* LocationTable::find(std::string_view name) const {
  if (!m_deferred.empty()) {
    if (m_deferred_count == 0) {
      return nullptr;
    }
    const std::uint32_t hash = hash_of(name);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint64_t slot = m_slots[i];
      if (slot == 0) {
        return nullptr;
      }
      if (slot_hash(slot) == hash && name_at(m_deferred, slot_index(slot)) == name) {
        // The path follows the name's closing quote, a colon and its own opening quote (within
        // the text, whatever another program has written into the mapped file since).
        const std::size_t path = std::min(slot_index(slot) + name.size() + 3, m_deferred.size());
        m_found = m_deferred.substr(path, m_deferred.find('"', path) - path);
        return &m_found;
      }
    }
  }
  if (m_entries.empty()) {
    return nullptr;
  }
  const std::uint64_t slot = m_slots[probe(name, hash_of(name))];
  return slot == 0 ? nullptr : &m_entries[slot_index(slot)].path;
}

void LocationTable::insert_or_assign(std::string_view name, std::string_view path) {
  read_deferred();
  m_compact_json = {};
  if (!m_entries.empty()) {
    const std::uint64_t slot = m_slots[probe(name, hash_of(name))];
    if (slot != 0) {
      m_entries[slot_index(slot)].path = own_copy(path);
      return;
    }
  }
  insert_or_assign_owned(own_copy(name), own_copy(path));
}

void LocationTable::insert_or_assign_owned(std::string_view name, std::string_view path) {
  read_deferred();
  m_compact_json = {};
  if (slots_for(m_entries.size() + 1) > m_slots.size()) {
    rehash(std::max(m_entries.size() + 1, m_entries.size() * 2));
  }
  const std::uint32_t hash = hash_of(name);
  const std::size_t i = probe(name, hash);
  if (m_slots[i] != 0) {
    m_entries[slot_index(m_slots[i])].path = path;
    return;
  }
  m_slots[i] = slot_of(hash, m_entries.size());
  m_entries.push_back(Entry{name, path});
}

bool LocationTable::index_appended() {
  read_deferred();
  m_compact_json = {};
  if (index_entries()) {
    return true;
  }
  // A name given twice (not something ravo writes): the one-by-one way keeps the last path.
  std::vector<Entry, LargeAllocator<Entry>> entries = std::move(m_entries);
  m_entries.clear();
  m_slots.clear();
  reserve(entries.size());
  for (const Entry& entry : entries) {
    insert_or_assign_owned(entry.name, entry.path);
  }
  return false;
}

bool LocationTable::index_entries() const {
  // Slot loads miss the cache at random. Hashing a few entries ahead lets every slot be fetched
  // well before it is needed, so that the misses overlap instead of following one another.
  constexpr std::size_t k_ahead = 16;
  const std::size_t count = m_entries.size();
  m_slots = Slots(slots_for(count));
  const std::size_t mask = m_slots.size() - 1;
  std::array<std::uint32_t, k_ahead> hashes{};
  for (std::size_t i = 0; i < std::min(count, k_ahead); ++i) {
    hashes[i] = hash_of(m_entries[i].name);
    __builtin_prefetch(&m_slots[hashes[i] & mask], 1);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t hash = hashes[i % k_ahead];
    if (i + k_ahead < count) {
      const std::uint32_t later = hash_of(m_entries[i + k_ahead].name);
      hashes[i % k_ahead] = later;
      __builtin_prefetch(&m_slots[later & mask], 1);
    }
    const std::size_t at = probe(m_entries[i].name, hash);
    if (m_slots[at] != 0) {
      return false;
    }
    m_slots[at] = slot_of(hash, i);
  }
  return true;
}

void LocationTable::reserve_deferred(std::size_t count) {
  if (slots_for(count) > m_slots.size()) {
    rehash(count);
  }
}

bool LocationTable::index_deferred(std::string_view text, std::span<const std::string_view> names) {
  const std::size_t count = std::min(names.size(), k_deferred_batch);
  if (slots_for(m_deferred_count + count) > m_slots.size()) {
    rehash(std::max(m_deferred_count + count, m_deferred_count * 2));
  }
  // As in index_entries: every slot of the batch is fetched before the first is needed.
  const std::size_t mask = m_slots.size() - 1;
  std::array<std::uint32_t, k_deferred_batch> hashes{};
  for (std::size_t k = 0; k < count; ++k) {
    hashes[k] = hash_of(names[k]);
    __builtin_prefetch(&m_slots[hashes[k] & mask], 1);
  }
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view name = names[k];
    const auto offset = static_cast<std::size_t>(name.data() - text.data());
    if (offset >= k_max_deferred_offset) {
      return false;
    }
    const std::uint32_t hash = hashes[k];
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint64_t slot = m_slots[i];
      if (slot == 0) {
        m_slots[i] = slot_of(hash, offset);
        ++m_deferred_count;
        break;
      }
      if (slot_hash(slot) == hash && name_at(text, slot_index(slot)) == name) {
        return false;
      }
    }
  }
  return true;
}

void LocationTable::defer_entries(std::string_view json) {
  m_deferred = json;
  m_compact_json = json;
}

void LocationTable::drop_deferred() {
  m_slots.clear();
  m_deferred_count = 0;
}

std::size_t LocationTable::first_deferred() const {
  // Every member stands as "name":"path", with no escape and no white space, after the
  // `{"locations":{` that the text starts with.
  return m_deferred[k_locations_start.size()] == '}' ? 0 : k_locations_start.size();
}

void LocationTable::read_deferred() const {
  if (m_deferred.empty()) {
    return;
  }
  m_entries.reserve(m_deferred_count);
  json::QuoteScanner quotes(m_deferred);
  std::size_t left = m_deferred_count;
  for (std::size_t at = first_deferred(); at != 0 && left > 0; --left) {
    m_entries.push_back(deferred_entry(at, quotes));
  }
  m_deferred = {};
  m_slots.clear();
  // The names were found to differ as they were indexed.
  static_cast<void>(index_entries());
}

bool LocationTable::erase(std::string_view name) {
  read_deferred();
  if (m_entries.empty()) {
    return false;
  }
  const std::size_t mask = m_slots.size() - 1;
  std::size_t hole = probe(name, hash_of(name));
  if (m_slots[hole] == 0) {
    return false;
  }
  m_compact_json = {};
  const std::size_t index = slot_index(m_slots[hole]);
  // Backward-shift deletion: later slots of the run that may sit at the hole move into it, so
  // that no probe stops early at a gap.
  for (std::size_t next = (hole + 1) & mask; m_slots[next] != 0; next = (next + 1) & mask) {
    const std::size_t home = slot_hash(m_slots[next]) & mask;
    // The slot may move back when its home is not inside the (cyclic) stretch hole+1 .. next.
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      m_slots[hole] = m_slots[next];
      hole = next;
    }
  }
  m_slots[hole] = 0;
  // The last entry fills the gap in the array, and its slot learns its new index.
  const std::size_t last = m_entries.size() - 1;
  if (index != last) {
    const Entry& moved = m_entries[last];
    const std::uint32_t hash = hash_of(moved.name);
    const std::size_t at = probe(moved.name, hash);
    m_slots[at] = slot_of(hash, index);
    m_entries[index] = moved;
  }
  m_entries.pop_back();
  return true;
}

std::string_view LocationTable::own_text(FileBytes text, CheckedUtf8 utf8) {
  m_texts.push_back(std::make_unique<FileBytes>(std::move(text)));
  const std::string_view kept = m_texts.back()->view();
  if (utf8 == CheckedUtf8::yes) {
    const auto start = reinterpret_cast<std::uintptr_t>(kept.data());
    m_checked_utf8.emplace_back(start, start + kept.size());
  }
  return kept;
}

void LocationTable::mark_checked_utf8(std::string_view text) {
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  m_checked_utf8.emplace_back(start, start + text.size());
}

std::string_view LocationTable::own_copy(std::string_view bytes) {
  if (bytes.empty()) {
    return {};
  }
  if (bytes.size() > m_block_left) {
    if (bytes.size() > k_block_size / 4) {
      m_blocks.push_back(std::make_unique_for_overwrite<char[]>(bytes.size()));
      std::memcpy(m_blocks.back().get(), bytes.data(), bytes.size());
      return {m_blocks.back().get(), bytes.size()};
    }
    m_blocks.push_back(std::make_unique_for_overwrite<char[]>(k_block_size));
    m_block_free = m_blocks.back().get();
    m_block_left = k_block_size;
  }
  char* const copy = m_block_free;
  std::memcpy(copy, bytes.data(), bytes.size());
  m_block_free += bytes.size();
  m_block_left -= bytes.size();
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
