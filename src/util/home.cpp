// The user's home directory: HOME, or the account database.
#include "util/home.hpp"

#include "util/file_bytes.hpp"
#include "util/os.hpp"

#include <array>
#include <charconv>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

constexpr const char* k_passwd_path = "/etc/passwd";

}  // namespace

std::optional<std::string> passwd_home(std::string_view passwd, uid_t uid) {
  while (!passwd.empty()) {
    const std::size_t end = passwd.find('\n');
    std::string_view line = passwd.substr(0, end);
    passwd = end == std::string_view::npos ? std::string_view{} : passwd.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == '+' || line.front() == '-') {
      continue;
    }
    // name:password:uid:gid:gecos:directory:shell
    std::array<std::string_view, 7> fields{};
    std::size_t count = 0;
    while (count < fields.size()) {
      const std::size_t colon = line.find(':');
      fields[count++] = line.substr(0, colon);
      if (colon == std::string_view::npos) {
        break;
      }
      line.remove_prefix(colon + 1);
    }
    if (count < 6) {
      continue;
    }
    const std::string_view id = fields[2];
    uid_t parsed = 0;
    const auto [rest, error] = std::from_chars(id.data(), id.data() + id.size(), parsed);
    if (id.empty() || error != std::errc{} || rest != id.data() + id.size() || parsed != uid) {
      continue;
    }
    return std::string(fields[5]);
  }
  return std::nullopt;
}

std::optional<std::string> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::string(home);
  }
  // The binary is linked statically, where glibc's name-service modules cannot be loaded
  // safely (a lookup that reaches a module such as libnss_systemd crashes the process), so the
  // account database is read from its file.
  // Read into memory, not mapped: it may be rewritten meanwhile, and nothing here catches
  // SIGBUS.
  const std::expected<FileBytes, IoError> passwd =
      FileBytes::read_path(k_passwd_path, FileBytes::Mapping::never);
  if (!passwd) {
    return std::nullopt;
  }
  return passwd_home(passwd->view(), ::getuid());
}

}  // namespace ravo
