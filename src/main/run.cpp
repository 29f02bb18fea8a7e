// The run of one ravo process, from the command line to the exit status.
#include "main/run.hpp"

#include "cli/grammar.hpp"
#include "cli/matches.hpp"
#include "cli/parser.hpp"
#include "cli/style.hpp"
#include "commands/command_table.hpp"
#include "commands/handler.hpp"
#include "completion/location_names.hpp"
#include "report/fatal.hpp"
#include "store/store_file.hpp"
#include "store/store_home.hpp"
#include "store/store_lock.hpp"
#include "travel/command_file.hpp"
#include "util/home.hpp"
#include "util/io_error.hpp"
#include "util/os.hpp"
#include "util/output.hpp"
#include "util/text.hpp"
#include "util/trace.hpp"

#include <array>
#include <csignal>
#include <cstdlib>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ravo {
namespace {

// Opens each of the descriptors 0 to 2 that the caller left closed on /dev/null, read-only, so
// that no file this run opens takes its place: a closed standard output would otherwise receive
// the output meant for it, in the lock file. Writing to such a descriptor fails as it would have.
void open_standard_descriptors() {
  std::array<pollfd, 3> fds{pollfd{.fd = 0}, pollfd{.fd = 1}, pollfd{.fd = 2}};
  if (retry_interrupted([&] { return ::poll(fds.data(), fds.size(), 0); }) < 0) {
    return;
  }
  // The lowest free descriptor is taken first, so each opening fills the closed one, which it
  // keeps for the rest of the run.
  for (const pollfd& fd : fds) {
    if ((fd.revents & POLLNVAL) == 0) {
      continue;
    }
    std::expected<Fd, IoError> null = open_file("/dev/null", O_RDONLY);
    if (!null) {
      die(fatal("ERROR: Could not open /dev/null!", null.error()).error());
    }
    static_cast<void>(null->release());
  }
}

// The process arguments after the program name.
std::vector<std::string> process_arguments(int argc, char** argv) {
  std::vector<std::string> words;
  words.reserve(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
  for (int i = 1; i < argc; ++i) {
    words.emplace_back(argv[i]);
  }
  return words;
}

// The parse of `words`. Help, version and usage errors print to their stream, styled for that
// stream, and end the run.
ParseResult parse_or_exit(const Command& grammar, const std::vector<std::string>& words) {
  std::expected<ParseResult, ParseExit> parsed = parse_command_line(grammar, words);
  if (!parsed) {
    const ParseExit& exit = parsed.error();
    const int fd = exit.stream == Stream::out ? STDOUT_FILENO : STDERR_FILENO;
    const Display display = exit.stream == Stream::out ? out_display() : err_display();
    write_all(fd, render(with_plain_words(exit.text, display), styling_for_fd(fd)));
    std::exit(static_cast<int>(exit.status));
  }
  return std::move(*parsed);
}

// The home directory that the run keeps its files in. Root that runs with another user's home
// (sudo -E) would leave files of its own there and act on whatever that user put in it: it
// stops before anything there is read or written.
std::expected<std::string, Fatal> run_home() {
  std::optional<std::string> home = home_directory();
  if (!home) {
    return std::unexpected(Fatal{.message = "ERROR: Cannot determine user's home directory!"});
  }
  if (is_foreign_home_for_root(*home)) {
    return std::unexpected(Fatal{
        .message = fill("ERROR: Refusing to run as root in '{}', a home directory that belongs "
                        "to another user!",
                        {plain_err(*home)})});
  }
  return std::move(*home);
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

  const Command grammar = build_ravo_cmd();
  const std::vector<std::string> words = process_arguments(argc, argv);
  const ParseResult parsed = parse_or_exit(grammar, words);
  // Without a command word, the program's own handler takes its argument as the place to go.
  const Command& command = parsed.command != nullptr ? *parsed.command : grammar;

  const std::uint8_t debug = get_count(parsed.root, "debug");
  set_trace_level(debug);
  trace(2, [&] { return fill("Debug output set to level {}\n", {std::to_string(debug)}); });

  const std::string home = value_or_die(run_home());
  const std::string cmd_file = command_file_path(home);
  // Before the first file is opened, which could otherwise take the handed-over number.
  hold_command_descriptor(cmd_file);
  const std::string store_path = join_path(home, k_store_file_name);
  // Runs that overlap take turns from here on, so none of them loses another's update. Output
  // that a reader could hold up (a pager that does not read) waits until the lock is let go, so
  // that no other run waits for this one's reader.
  const StoreLock lock = lock_store(store_path);
  hold_output(lock.file.get());
  remove_stale_command_file(cmd_file);

  StoreFile store = value_or_die(load_store(store_path, lock, command.locations));
  const Run run{.grammar = grammar,
                .matches = parsed.command != nullptr ? parsed.command_matches : parsed.root,
                .words = words,
                .store = store.store,
                .home = home,
                .cmd_file = cmd_file};
  // The parser answers the help command itself, so every command it gives has a handler. A
  // command that could not do what it was asked still saves: a push whose travel failed keeps
  // the directory it pushed. Only the status tells the caller.
  const Exit status = value_or_die(command.handle(run));
  value_or_die(save_store(store, lock));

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
  exit_with(status);
}

}  // namespace ravo
