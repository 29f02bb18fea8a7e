// LocationTable: location names to directory paths, kept flat for fast loads and saves.
#pragma once

#include "store/json_scan.hpp"
#include "util/file_bytes.hpp"
#include "util/large_allocator.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravo {

/// The key of the hash that indexes location names.
struct HashSeed {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
};

/// A key drawn at random once per process (from getrandom), so that no set of names chosen in
/// advance can make the names' hashes collide.
HashSeed process_hash_seed();

/// The hash of `name` under `seed`. The all-zero seed gives the unkeyed function that anyone can
/// compute in advance: for tests and benchmarks only.
std::uint32_t hash_name(std::string_view name, HashSeed seed);

/// Location name (UTF-8 text) to directory path (bytes); a name occurs at most once.
///
/// The entries lie in one dense array, iterated in that order, which is not a promise: erasing
/// moves the last entry into the gap.
///
/// A table loaded for a run that only looks names up may keep its entries unread (see
/// defer_entries): its index then leads straight to the names in the store's text, and the
/// array is made from that text the first time anything else needs it (iterating, changing,
/// copying), so that nothing outside the table can tell the difference.
///
/// Names and paths are views of bytes the table owns: text it has adopted whole (the store file
/// as read, usually mapped from the file, so that loading copies no string) or its own copies.
/// The bytes live as long as the table, however it changes afterwards: a view taken from an
/// entry stays valid until the table is destroyed or assigned to, even after that entry is
/// erased or given a new path. A copy of the table copies the bytes, so the two are independent;
/// a move keeps them where they are. A mapped store file cut short by another process makes a
/// later read of such a view raise SIGBUS.
class LocationTable {
 public:
  struct Entry {
    std::string_view name;
    std::string_view path;
  };

  LocationTable() = default;
  /// An empty table whose hash is keyed with `seed` instead of the process's key.
  explicit LocationTable(HashSeed seed) : m_seed(seed) {}
  LocationTable(std::initializer_list<Entry> entries);
  LocationTable(const LocationTable& other);
  LocationTable& operator=(const LocationTable& other);
  LocationTable(LocationTable&& other) noexcept;
  LocationTable& operator=(LocationTable&& other) noexcept;
  ~LocationTable() = default;

  [[nodiscard]] std::size_t size() const {
    return m_deferred.empty() ? m_entries.size() : m_deferred_count;
  }
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] const Entry* begin() const {
    read_deferred();
    return m_entries.data();
  }
  [[nodiscard]] const Entry* end() const {
    read_deferred();
    return m_entries.data() + m_entries.size();
  }

  /// Calls `visit(name, path)` for every entry in the order of iteration, without making the
  /// entries of a table whose entries are unread.
  template <class Visit>
  void for_each(Visit&& visit) const {
    if (m_deferred.empty()) {
      for (const Entry& entry : m_entries) {
        visit(entry.name, entry.path);
      }
      return;
    }
    json::QuoteScanner quotes(m_deferred);
    std::size_t left = m_deferred_count;
    for (std::size_t at = first_deferred(); at != 0 && left > 0; --left) {
      const Entry entry = deferred_entry(at, quotes);
      visit(entry.name, entry.path);
    }
  }

  /// Makes room for `count` entries in all without growing again.
  void reserve(std::size_t count);

  /// The path of `name`, or null. Valid until the table next changes or, while its entries are
  /// unread, until the next find.
  [[nodiscard]] const std::string_view* find(std::string_view name) const;

  /// Sets the path of `name`, adding the name when it is new. Both are copied.
  void insert_or_assign(std::string_view name, std::string_view path);

  /// Removes `name`; false when it was not there.
  bool erase(std::string_view name);

  /// Whether a text given to own_text is known to be valid UTF-8. With yes, the caller also
  /// vouches that every name and path it views there needs no escape in a JSON string, so that
  /// the writers copy those bytes as they are.
  enum class CheckedUtf8 { no, yes };

  /// Takes ownership of `text` (read into memory or mapped from its file) and gives a view of it
  /// that stays valid as long as the table.
  std::string_view own_text(FileBytes text, CheckedUtf8 utf8);

  /// True when `bytes` lie in a text owned as CheckedUtf8::yes.
  [[nodiscard]] bool is_checked_utf8(std::string_view bytes) const {
    const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
    return std::ranges::any_of(m_checked_utf8, [&](const auto& range) {
      return at >= range.first && at + bytes.size() <= range.second;
    });
  }

  /// A copy of `bytes` that the table owns.
  std::string_view own_copy(std::string_view bytes);

  /// insert_or_assign for a name and path that the table already owns (from own_text or own_copy).
  void insert_or_assign_owned(std::string_view name, std::string_view path);

  /// Makes room for `count` entries from append_unindexed.
  void reserve_appended(std::size_t count) {
    read_deferred();
    m_entries.reserve(m_entries.size() + count);
  }

  /// Adds an entry of owned bytes without looking it up: for loading many entries at once, which
  /// must end with index_appended before the table is used in any other way.
  void append_unindexed(std::string_view name, std::string_view path) {
    read_deferred();
    m_entries.push_back(Entry{name, path});
  }

  /// Indexes the entries added by append_unindexed. Of entries with the same name the last path
  /// is kept, at the place of the first; gives false when there were any.
  bool index_appended();

  /// Marks `text`, a text given to own_text as CheckedUtf8::no, as found to be valid UTF-8 since
  /// (see CheckedUtf8::yes).
  void mark_checked_utf8(std::string_view text);

  /// The most names that one index_deferred call takes.
  static constexpr std::size_t k_deferred_batch = 16;

  /// Indexes `names`, views of names in `text`, a text the table owns, without making entries of
  /// them: for loading a table whose entries stay unread, which must then end with defer_entries
  /// or drop_deferred before the table is used in any other way. Names come in batches, so that
  /// the index is fetched for all of a batch at once. Gives false, with some of them indexed,
  /// when a name was indexed before, and for a name more than 4 GiB into the text.
  bool index_deferred(std::string_view text, std::span<const std::string_view> names);

  /// Makes room for `count` names from index_deferred.
  void reserve_deferred(std::size_t count);

  /// Ends index_deferred: the table holds the entries whose names were indexed, and they are the
  /// members of the locations object that `json` ends with. `json` starts where the text given
  /// to index_deferred does and is, as for set_compact_json, the compact JSON of a store up to
  /// the end of those locations, exactly as the compact writer would write them; it is also
  /// remembered as that.
  void defer_entries(std::string_view json);

  /// Forgets every name given to index_deferred, leaving the table as it was before.
  void drop_deferred();

  /// Remembers `json`, a piece of a text owned as CheckedUtf8::yes, as the exact compact JSON of
  /// the beginning of a store up to the end of these locations, for as long as the table does not
  /// change. A writer may then copy it instead of writing the entries one by one.
  void set_compact_json(std::string_view json) { m_compact_json = json; }

  /// The text given to set_compact_json, or empty once the table has changed since.
  [[nodiscard]] std::string_view compact_json() const { return m_compact_json; }

  /// The same names with the same paths, in any order.
  friend bool operator==(const LocationTable& a, const LocationTable& b);

 private:
  // The hash of `name` under this table's key.
  [[nodiscard]] std::uint32_t hash_of(std::string_view name) const {
    return hash_name(name, m_seed);
  }
  // Index of the slot that holds `name`, or of the empty slot where it would go.
  [[nodiscard]] std::size_t probe(std::string_view name, std::uint32_t hash) const;
  // Rebuilds the slots with room for `count` entries.
  void rehash(std::size_t count) const;
  // Indexes the entries in the array anew; false when two have the same name, which are then
  // not all indexed.
  bool index_entries() const;
  // Makes the entries of a table whose entries are unread (defer_entries), and indexes them.
  void read_deferred() const;
  // The offset in m_deferred of the first unread entry (its comma or quote), or 0 for none.
  [[nodiscard]] std::size_t first_deferred() const;
  // The unread entry at offset `at`, which then becomes that of the next one, or 0 after the
  // last; `quotes` scans m_deferred.
  Entry deferred_entry(std::size_t& at, json::QuoteScanner& quotes) const {
    // Every member stands as "name":"path", with no escape and no white space, so that the
    // quotes alone mark where the strings end. The text is read again here, and another program
    // may have written into the mapped file since it was checked: whatever it holds now, no
    // offset leaves the text, and the walk ends (for_each and read_deferred also stop after as
    // many entries as were indexed).
    const std::string_view json = m_deferred;
    bool unusual = false;
    if (json[at] == ',') {
      ++at;
    }
    const std::size_t name_start = std::min(at + 1, json.size());
    const std::size_t name_end = quotes.next_quote(name_start, unusual);
    const std::size_t path_start = std::min(name_end + 3, json.size());
    const std::size_t path_end = quotes.next_quote(path_start, unusual);
    const Entry entry{json.substr(name_start, name_end - name_start),
                      json.substr(path_start, path_end - path_start)};
    at = path_end + 2 < json.size() && json[path_end + 1] != '}' ? path_end + 1 : 0;
    return entry;
  }

  using Slots = std::vector<std::uint64_t, ZeroedLargeAllocator<std::uint64_t>>;

  // The array and its index are made on demand from m_deferred, also by const functions; all
  // else that changes does so only in functions that change the table.
  mutable std::vector<Entry, LargeAllocator<Entry>> m_entries;
  // Open addressing with linear probing: 0 is an empty slot, anything else the name's hash in
  // the high half and, in the low half, 1 + the entry's index, or 1 + the offset of the name in
  // m_deferred while the entries are unread.
  mutable Slots m_slots;
  // The text whose locations are the entries while they are unread, or empty.
  mutable std::string_view m_deferred;
  std::size_t m_deferred_count = 0;
  // The path that the last find gave while the entries were unread.
  mutable std::string_view m_found;
  HashSeed m_seed = process_hash_seed();
  // Owned bytes: adopted texts and blocks of copies, filled from the front.
  std::vector<std::unique_ptr<FileBytes>> m_texts;
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>>
      m_checked_utf8;  // address ranges in m_texts
  std::vector<std::unique_ptr<char[]>> m_blocks;
  std::string_view m_compact_json;  // in m_texts; see set_compact_json
  char* m_block_free = nullptr;
  std::size_t m_block_left = 0;
};

}  // namespace ravo
