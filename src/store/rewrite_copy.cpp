// The rewrite copy in the lock file: a header line naming the file, the text's length and a
// checksum, then the text.
#include "store/rewrite_copy.hpp"

#include "util/os.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

// The first line of a copy. Anything else in the lock file is no copy.
constexpr std::string_view k_magic = "ravo in-place rewrite\n";

// 64-bit FNV-1a, continued from `hash`: enough to tell a whole copy from one that a power loss
// cut short or mixed with older blocks.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325ull) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// "DEVICE INODE LENGTH", the fields of the header line that the checksum covers.
std::string header_fields(std::uint64_t device, std::uint64_t inode, std::size_t length) {
  return std::to_string(device) + " " + std::to_string(inode) + " " + std::to_string(length);
}

// The checksum of a copy.
std::uint64_t checksum(std::string_view fields, std::string_view text) {
  return fnv1a(text, fnv1a(fields, fnv1a(k_magic)));
}

// The unsigned number at the start of `text`, which then begins after it; nothing when `text`
// does not begin with one.
std::optional<std::uint64_t> take_number(std::string_view& text, int base = 10) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end == text.data()) {
    return std::nullopt;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// Whether `text` begins with `c`, which it then no longer does.
bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) {
    return false;
  }
  text.remove_prefix(1);
  return true;
}

// The copy that `content`, the lock file's whole content, holds, if it holds a whole one.
std::optional<RewriteCopy> parse_copy(std::string_view content) {
  if (!content.starts_with(k_magic)) {
    return std::nullopt;
  }
  content.remove_prefix(k_magic.size());
  const std::string_view fields_start = content;
  const std::optional<std::uint64_t> device = take_number(content);
  if (!device || !take(content, ' ')) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> inode = take_number(content);
  if (!inode || !take(content, ' ')) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> length = take_number(content);
  const std::size_t fields_size = fields_start.size() - content.size();
  if (!length || !take(content, ' ')) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> sum = take_number(content, 16);
  if (!sum || !take(content, '\n') || content.size() != *length) {
    return std::nullopt;
  }
  if (checksum(fields_start.substr(0, fields_size), content) != *sum) {
    return std::nullopt;
  }
  return RewriteCopy{.device = *device, .inode = *inode, .text = std::string(content)};
}

// Empties the lock file `fd`; with `durably`, also on the disk.
void clear(int fd, bool durably) {
  if (retry_interrupted([&] { return ::ftruncate(fd, 0); }) == 0 && durably) {
    retry_interrupted([&] { return ::fsync(fd); });
  }
}

}  // namespace

std::expected<bool, IoError> keep_rewrite_copy(const StoreLock& lock, std::uint64_t device,
                                               std::uint64_t inode, std::string_view text) {
  const int fd = lock.file.get();
  if (fd < 0) {
    return false;
  }
  const std::string fields = header_fields(device, inode, text.size());
  char sum[17] = {};
  const auto [sum_end, sum_error] =
      std::to_chars(sum, sum + sizeof sum - 1, checksum(fields, text), 16);
  static_cast<void>(sum_error);
  std::string header(k_magic);
  header += fields;
  header += ' ';
  header.append(sum, sum_end);
  header += '\n';
  const auto size = static_cast<off_t>(header.size() + text.size());
  std::expected<void, IoError> kept = write_fully_at(fd, header, 0);
  if (kept) {
    kept = write_fully_at(fd, text, static_cast<off_t>(header.size()));
  }
  // A longer copy left by a run whose rewrite could not be finished is cut to this one.
  if (kept && retry_interrupted([&] { return ::ftruncate(fd, size); }) != 0) {
    kept = os_error(errno);
  }
  if (kept && retry_interrupted([&] { return ::fsync(fd); }) != 0) {
    kept = os_error(errno);
  }
  if (!kept) {
    clear(fd, false);
    return std::unexpected(kept.error());
  }
  return true;
}

void drop_rewrite_copy(const StoreLock& lock) {
  if (const int fd = lock.file.get(); fd >= 0) {
    clear(fd, true);
  }
}

std::optional<RewriteCopy> interrupted_rewrite(const StoreLock& lock) {
  const int fd = lock.file.get();
  struct stat info {};
  // An empty lock file, as every run but one after a cut-short rewrite finds it, costs one call.
  if (fd < 0 || retry_interrupted([&] { return ::fstat(fd, &info); }) != 0 || info.st_size == 0) {
    return std::nullopt;
  }
  const std::expected<std::string, IoError> content = read_from_start(fd);
  if (!content) {
    return std::nullopt;
  }
  std::optional<RewriteCopy> copy = parse_copy(*content);
  if (!copy) {
    clear(fd, false);
  }
  return copy;
}

}  // namespace ravo
