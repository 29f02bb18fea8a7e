#include "main/run.hpp"

#include "cli/grammar.hpp"
#include "cli/matches.hpp"
#include "cli/parser.hpp"
#include "cli/style.hpp"
#include "commands/list.hpp"
#include "commands/locations.hpp"
#include "commands/mark.hpp"
#include "commands/shell_complete.hpp"
#include "commands/stack.hpp"
#include "completion/location_names.hpp"
#include "report/fatal.hpp"
#include "store/store_file.hpp"
#include "store/store_json.hpp"
#include "store/store_lock.hpp"
#include "travel/command_file.hpp"
#include "util/home.hpp"
#include "util/io_error.hpp"
#include "util/os.hpp"
#include "util/outcome.hpp"
#include "util/output.hpp"
#include "util/text.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ravo {
namespace {

// Everything a handler may need from the run.
struct Run {
  const ParseResult& parsed;
  RavoStore& store;
  const std::string& cmd_file;
  std::uint8_t debug;
};

struct Route {
  std::string_view name;
  Outcome (*handle)(Run&);
  // What the command does with the named locations: a command that only reads them lets a large
  // store leave its entries unread.
  LocationUse locations = LocationUse::read;
};

constexpr std::array k_routes{
    Route{"go",
          [](Run& r) {
            return handle_go_cmd(r.parsed.command_matches, r.store, r.cmd_file, r.debug);
          }},
    Route{"set",
          [](Run& r) {
            handle_set_cmd(r.parsed.command_matches, r.store, r.debug);
            return Outcome::done;
          },
          LocationUse::change},
    Route{"forget",
          [](Run& r) {
            handle_forget_cmd(r.parsed.command_matches, r.store, r.debug);
            return Outcome::done;
          },
          LocationUse::change},
    Route{"path",
          [](Run& r) { return handle_path_cmd(r.parsed.command_matches, r.store, r.debug); }},
    Route{"mark",
          [](Run& r) {
            handle_mark_cmd(r.parsed.command_matches, r.store, r.debug);
            return Outcome::done;
          }},
    Route{"recall",
          [](Run& r) {
            return handle_recall_cmd(r.parsed.command_matches, r.store, r.cmd_file, r.debug);
          }},
    Route{"push",
          [](Run& r) {
            return handle_push_cmd(r.parsed.command_matches, r.store, r.cmd_file, r.debug);
          }},
    Route{"pop",
          [](Run& r) {
            return handle_pop_cmd(r.parsed.command_matches, r.store, r.cmd_file, r.debug);
          }},
    Route{"list",
          [](Run& r) {
            handle_list_cmd(r.parsed.command_matches, r.store, r.debug);
            return Outcome::done;
          }},
    Route{"shell-complete",
          [](Run& r) {
            handle_shell_complete_cmd(r.parsed.command_matches, r.debug);
            return Outcome::done;
          }},
};

// Help, version and usage errors: print to their stream, styled per that stream, and end.
[[noreturn]] void finish_parse(const ParseExit& exit) {
  const int fd = exit.stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO;
  const Display display = exit.stream == Stream::out ? out_display() : err_display();
  write_all(fd, render(with_plain_words(exit.text, display), styling_for_fd(fd)));
  std::exit(static_cast<int>(exit.status));
}

ParseResult parse_or_exit(int argc, char** argv) {
  const Command grammar = build_ravo_cmd();
  std::vector<std::string> words;
  words.reserve(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
  for (int i = 1; i < argc; ++i) {
    words.emplace_back(argv[i]);
  }
  auto parsed = parse_command_line(grammar, words);
  if (!parsed) {
    finish_parse(parsed.error());
  }
  return std::move(*parsed);
}

// Opens each of the descriptors 0 to 2 that the caller left closed on /dev/null, read-only, so
// that no file this run opens takes its place: a closed standard output would otherwise receive
// the output meant for it, in the lock file. Writing to such a descriptor fails as it would have.
void open_standard_descriptors() {
  std::array<pollfd, 3> fds{pollfd{.fd = 0}, pollfd{.fd = 1}, pollfd{.fd = 2}};
  if (retry_interrupted([&] { return ::poll(fds.data(), fds.size(), 0); }) < 0) {
    return;
  }
  // The lowest free descriptor is taken first, so each opening fills the closed one.
  for (const pollfd& fd : fds) {
    if ((fd.revents & POLLNVAL) == 0) {
      continue;
    }
    const std::expected<int, IoError> null = open_file("/dev/null", O_RDONLY);
    if (!null) {
      die("ERROR: Could not open /dev/null!", describe(null.error()));
    }
  }
}

// The command file of this run. A shell function names the pipe it reads the move from in
// RAVO_COMMAND_FILE, as /dev/fd/3, so that shells running ravo at the same moment never read
// each other's move and nothing of it is left on disk; without it, every shell of the user
// shares ~/.ravocmd.
std::string command_file_path(const std::string& home) {
  if (const char* own = std::getenv("RAVO_COMMAND_FILE"); own != nullptr && own[0] != '\0') {
    return own;
  }
  return join_path(home, ".ravocmd");
}

}  // namespace

int ravo_main(int argc, char** argv) {
  open_standard_descriptors();
  // An allocation that fails ends the run with a report, not an abort.
  die_on_out_of_memory();
  // Completion scripts ask for the location names this way; nothing else of a run happens.
  if (location_names_requested()) {
    return print_location_names();
  }
  // A closed pipe must not kill the process: the write fails with EPIPE instead, which the run
  // ignores (the reader has all it wants).
  static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
  // A write past the file-size limit must fail with EFBIG rather than kill the process, so the
  // save can report it and remove its temporary file.
  static_cast<void>(std::signal(SIGXFSZ, SIG_IGN));

  const ParseResult parsed = parse_or_exit(argc, argv);

  const std::uint8_t debug = get_count(parsed.root, "debug");
  if (debug >= 2) {
    out(fill("Debug output set to level {}\n", {std::to_string(debug)}));
  }

  const std::optional<std::string> home = home_directory();
  if (!home) {
    die("ERROR: Cannot determine user's home directory!");
  }
  // Root that runs with another user's home (sudo -E) would leave files of its own there and act
  // on whatever that user put in it: stop before anything there is read or written.
  if (is_foreign_home_for_root(*home)) {
    die(
        fill("ERROR: Refusing to run as root in '{}', a home directory that belongs to another "
             "user!",
             {plain_err(*home)}));
  }
  const std::string cmd_file = command_file_path(*home);
  // Before the first file is opened, which could otherwise take the handed-over number.
  hold_command_descriptor(cmd_file);
  const std::string store_file = join_path(*home, k_store_file_name);
  // Runs that overlap take turns from here on, so none of them loses another's update. Output
  // that a reader could hold up (a pager that does not read) waits until the lock is let go, so
  // that no other run waits for this one's reader.
  lock_store(store_file);
  hold_output(unlock_store);
  remove_stale_command_file(cmd_file, debug);

  // A store mapped from its file is read all through the run (and copied by the save). Should
  // another program cut the file short meanwhile, that read raises SIGBUS, which then ends the
  // run as a failed read instead of a crash.
  die_on_bus_error(k_cannot_read_store, describe(IoError{.code = EIO}));
  const Route* route = nullptr;
  if (parsed.command) {
    for (const Route& candidate : k_routes) {
      if (candidate.name == *parsed.command) {
        route = &candidate;
      }
    }
  }
  // The default travel only reads.
  RavoStore store = value_or_die(
      load_store(store_file, debug, route != nullptr ? route->locations : LocationUse::read));
  Run run{parsed, store, cmd_file, debug};

  Outcome outcome = Outcome::done;
  if (parsed.command) {
    if (route == nullptr) {
      err(fill("ERROR: Unknown subcommand: '{}'!\n", {plain_err(*parsed.command)}));
      exit_with(Exit::failure);
    }
    outcome = route->handle(run);
  } else if (was_given(parsed.root, "debug") || was_given(parsed.root, "location")) {
    outcome = handle_default_travel(argc, argv, store, cmd_file, debug);
  } else {
    err("ERROR: No arguments provided!\nHint: Use --help for a list of commands\n");
    outcome = Outcome::failed;
  }

  value_or_die(save_store(store_file, store, debug));
  // Lets go of the lock and writes the output. Output that was lost is a failed run even though
  // the store was saved: a script that reads it would otherwise take nothing, or half a list,
  // for the answer.
  flush_output();
  if (const std::optional<IoError> lost = output_error()) {
    err(fill("ERROR: Could not write to standard output!: {}\n", {describe(*lost)}));
    exit_with(Exit::failure);
  }
  // Ends here rather than returning: freeing a large store entry by entry costs more than the
  // rest of the run after the save, and the process is about to give it all back at once.
  // A command that could not do what it was asked still saves: a push whose travel failed keeps
  // the directory it pushed. Only the status tells the caller.
  exit_with(outcome == Outcome::done ? Exit::ok : Exit::failure);
}

}  // namespace ravo
