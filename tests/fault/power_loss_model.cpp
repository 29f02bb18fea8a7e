// Every state that a power loss during a save can leave on the disk, under an ordered and a weak
// file-system model, and what the next runs make of each.
//
//   power_loss_model RAVO_BINARY
//
// Each save below is traced with strace: a `set` that makes the store longer and a `forget` that
// makes it shorter, in a home of the user's own (the temporary file renamed over the store) and,
// when run as root, as the user nobody in a home of root's that allows no new file (the store
// rewritten in place after a copy of the new text went to the lock file). The trace becomes a
// list of operations on the files of the home: writes (cut at each 4 KiB of the file, so that a
// write can persist in part), truncations, creations, renames and removals of names, and the
// syncs of a file or of the home.
//
// A power loss after the first k operations keeps, in the ordered model, exactly those k; in the
// weak model any subset of them that holds every write and truncation of a file before a sync of
// that file and every change of a name before a sync of the home. Each distinct state is written
// into a fresh home, and then:
//   - `list --json` must end with 0 and show the old or the new store, after which the store
//     file holds exactly the old or the new text and the lock file is empty;
//   - a `set` afterwards must end with 0 and leave no temporary file.
//
// Prints the number of states of each model and every problem; exits 1 when there is a problem,
// 125 when strace is missing. RAVO_MODEL_OPERATIONS=1 also prints the operations of each trace.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* k_strace = "/usr/bin/strace";
constexpr uid_t k_nobody = 65534;
// The file offsets at which a write may be cut by a power loss: a page of the page cache.
constexpr std::size_t k_block = 4096;
// Weak-model states of one crash point beyond this many free operations are not enumerated
// whole; no save here comes near it.
constexpr int k_most_free_operations = 16;

// What an operation does to the home.
enum class OpKind { write, truncate, create, rename, unlink, sync_file, sync_home };

// One operation of the trace on a file of the home. Files are inodes, numbered as the trace
// meets them; names are file names in the home.
struct Op {
  OpKind kind;
  int inode = -1;
  std::string name;          // create, rename (the old name), unlink
  std::string new_name;      // rename
  std::uint64_t offset = 0;  // write
  std::string data;          // write
  std::uint64_t length = 0;  // truncate
};

// The home as the disk holds it: names to inodes, and each inode's content.
struct Image {
  std::map<std::string, int> names;
  std::map<int, std::string> contents;
};

// The files of a home, by name, as a state to compare and to write out.
using Files = std::map<std::string, std::string>;

Files files_of(const Image& image) {
  Files files;
  for (const auto& [name, inode] : image.names) {
    const auto found = image.contents.find(inode);
    files[name] = found == image.contents.end() ? std::string() : found->second;
  }
  return files;
}

void apply(Image& image, const Op& op) {
  switch (op.kind) {
    case OpKind::write: {
      std::string& content = image.contents[op.inode];
      if (content.size() < op.offset + op.data.size()) {
        content.resize(op.offset + op.data.size(), '\0');
      }
      content.replace(op.offset, op.data.size(), op.data);
      break;
    }
    case OpKind::truncate:
      image.contents[op.inode].resize(op.length, '\0');
      break;
    case OpKind::create:
      image.names[op.name] = op.inode;
      image.contents.try_emplace(op.inode);
      break;
    case OpKind::rename:
      image.names[op.new_name] = op.inode;
      image.names.erase(op.name);
      break;
    case OpKind::unlink:
      image.names.erase(op.name);
      break;
    case OpKind::sync_file:
    case OpKind::sync_home:
      break;
  }
}

// One line for `op`, as RAVO_MODEL_OPERATIONS prints the operations of each trace.
std::string describe(const Op& op) {
  const std::string file = "file " + std::to_string(op.inode);
  switch (op.kind) {
    case OpKind::write:
      return "write " + file + " at " + std::to_string(op.offset) + ", " +
             std::to_string(op.data.size()) + " bytes";
    case OpKind::truncate:
      return "truncate " + file + " to " + std::to_string(op.length);
    case OpKind::create:
      return "create " + op.name + " as " + file;
    case OpKind::rename:
      return "rename " + op.name + " to " + op.new_name;
    case OpKind::unlink:
      return "unlink " + op.name;
    case OpKind::sync_file:
      return "sync " + file;
    case OpKind::sync_home:
      return "sync the home";
  }
  return "";
}

// The bytes of a string as strace -xx prints it ("\x7b\x22..."), starting at `at` just after the
// opening quote; `at` ends after the closing quote.
std::string decode_string(std::string_view line, std::size_t& at) {
  std::string bytes;
  while (at < line.size() && line[at] != '"') {
    if (line.compare(at, 2, "\\x") == 0 && at + 4 <= line.size()) {
      bytes.push_back(
          static_cast<char>(std::stoi(std::string(line.substr(at + 2, 2)), nullptr, 16)));
      at += 4;
    } else {
      bytes.push_back(line[at++]);
    }
  }
  ++at;
  return bytes;
}

// A call of the trace: its name, its arguments as strace printed them (strings decoded, a
// descriptor's path after it as "<path>"), and its result.
struct Call {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> paths;  // the path strace showed with each argument, or ""
  long long result = -1;
  std::string result_path;
};

// Parses "PID name(args) = result" with -y -xx; nothing for the lines that are no such call.
std::optional<Call> parse_call(std::string_view line) {
  std::size_t at = line.find(' ');
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  at = line.find_first_not_of(' ', at);
  const std::size_t open = line.find('(', at);
  if (open == std::string_view::npos || line.substr(at).starts_with("+++") ||
      line.substr(at).starts_with("---")) {
    return std::nullopt;
  }
  Call call{.name = std::string(line.substr(at, open - at))};
  at = open + 1;
  std::string arg;
  std::string path;
  int depth = 0;
  while (at < line.size()) {
    const char c = line[at];
    if (c == '"') {
      ++at;
      arg += decode_string(line, at);
      continue;
    }
    if (c == '<' && depth == 0) {
      ++at;
      std::string shown;
      while (at < line.size() && line[at] != '>') {
        if (line.compare(at, 2, "\\x") == 0) {
          std::size_t from = at;
          std::string piece;
          while (from + 4 <= line.size() && line.compare(from, 2, "\\x") == 0) {
            piece.push_back(
                static_cast<char>(std::stoi(std::string(line.substr(from + 2, 2)), nullptr, 16)));
            from += 4;
          }
          shown += piece;
          at = from;
        } else {
          shown.push_back(line[at++]);
        }
      }
      ++at;
      path = shown;
      continue;
    }
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if ((c == ',' || c == ')') && depth == 0) {
      call.args.push_back(arg);
      call.paths.push_back(path);
      arg.clear();
      path.clear();
      if (c == ')') {
        ++at;
        break;
      }
      ++at;
      while (at < line.size() && line[at] == ' ') {
        ++at;
      }
      continue;
    }
    arg.push_back(c);
    ++at;
  }
  const std::size_t equals = line.find("= ", at);
  if (equals == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view result = line.substr(equals + 2);
  call.result = std::strtoll(std::string(result).c_str(), nullptr, 10);
  if (const std::size_t bracket = result.find('<');
      bracket != std::string_view::npos && result.find(' ') > bracket) {
    std::size_t from = equals + 2 + bracket + 1;
    std::string shown;
    while (from + 4 <= line.size() && line.compare(from, 2, "\\x") == 0) {
      shown.push_back(
          static_cast<char>(std::stoi(std::string(line.substr(from + 2, 2)), nullptr, 16)));
      from += 4;
    }
    call.result_path = shown;
  }
  return call;
}

// An open descriptor of the traced run: the inode (or -1 for the home itself), and the file
// offset that it shares with its duplicates.
struct Descriptor {
  int inode = -1;
  bool is_home = false;
  std::shared_ptr<std::uint64_t> offset;
};

// Turns the trace of a run in `home` that started from `start` into the operations on the
// files of the home. Writes are cut at each k_block of the file.
std::vector<Op> operations_of(const std::string& trace, const std::string& home, Image start) {
  std::vector<Op> ops;
  std::map<long long, Descriptor> fds;
  Image now = std::move(start);
  int next_inode = 0;
  for (const auto& [inode, content] : now.contents) {
    next_inode = std::max(next_inode, inode + 1);
  }
  const std::string prefix = home + "/";
  const auto name_in_home = [&](const std::string& path) -> std::optional<std::string> {
    if (!path.starts_with(prefix) || path.find('/', prefix.size()) != std::string::npos) {
      return std::nullopt;
    }
    return path.substr(prefix.size());
  };
  const auto record = [&](Op op) {
    apply(now, op);
    ops.push_back(std::move(op));
  };
  const auto record_write = [&](int inode, std::uint64_t offset, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const std::uint64_t at = offset + done;
      const std::size_t room = static_cast<std::size_t>(k_block - at % k_block);
      const std::size_t piece = std::min(room, data.size() - done);
      record(Op{
          .kind = OpKind::write, .inode = inode, .offset = at, .data = data.substr(done, piece)});
      done += piece;
    }
  };
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const std::optional<Call> call = parse_call(line);
    if (!call || call->result < 0) {
      continue;
    }
    const auto fd_of = [&](std::size_t arg) -> Descriptor* {
      const long long fd = std::strtoll(call->args.at(arg).c_str(), nullptr, 10);
      const auto found = fds.find(fd);
      return found == fds.end() ? nullptr : &found->second;
    };
    if (call->name == "openat" || call->name == "open") {
      const std::string& path = call->result_path;
      const std::string& flags = call->args.at(call->name == "openat" ? 2 : 1);
      Descriptor descriptor{.offset = std::make_shared<std::uint64_t>(0)};
      if (path == home) {
        descriptor.is_home = true;
      } else if (const std::optional<std::string> name = name_in_home(path)) {
        const auto found = now.names.find(*name);
        if (found == now.names.end()) {
          descriptor.inode = next_inode++;
          record(Op{.kind = OpKind::create, .inode = descriptor.inode, .name = *name});
        } else {
          descriptor.inode = found->second;
        }
        if (flags.find("O_TRUNC") != std::string::npos) {
          record(Op{.kind = OpKind::truncate, .inode = descriptor.inode, .length = 0});
        }
      } else {
        continue;
      }
      fds[call->result] = descriptor;
    } else if (call->name == "close") {
      fds.erase(std::strtoll(call->args.at(0).c_str(), nullptr, 10));
    } else if (call->name == "dup") {
      if (Descriptor* from = fd_of(0)) {
        fds[call->result] = *from;
      }
    } else if (call->name == "write") {
      if (Descriptor* fd = fd_of(0); fd != nullptr && fd->inode >= 0) {
        const std::string data = call->args.at(1).substr(0, static_cast<std::size_t>(call->result));
        record_write(fd->inode, *fd->offset, data);
        *fd->offset += data.size();
      }
    } else if (call->name == "pwrite64") {
      if (Descriptor* fd = fd_of(0); fd != nullptr && fd->inode >= 0) {
        const std::string data = call->args.at(1).substr(0, static_cast<std::size_t>(call->result));
        record_write(fd->inode, std::stoull(call->args.at(3)), data);
      }
    } else if (call->name == "ftruncate") {
      if (Descriptor* fd = fd_of(0); fd != nullptr && fd->inode >= 0) {
        record(Op{
            .kind = OpKind::truncate, .inode = fd->inode, .length = std::stoull(call->args.at(1))});
      }
    } else if (call->name == "fsync" || call->name == "fdatasync") {
      if (Descriptor* fd = fd_of(0); fd != nullptr) {
        record(fd->is_home ? Op{.kind = OpKind::sync_home}
                           : Op{.kind = OpKind::sync_file, .inode = fd->inode});
      }
    } else if (call->name == "rename") {
      const std::optional<std::string> from = name_in_home(call->args.at(0));
      const std::optional<std::string> to = name_in_home(call->args.at(1));
      if (from && to && now.names.contains(*from)) {
        record(Op{
            .kind = OpKind::rename, .inode = now.names.at(*from), .name = *from, .new_name = *to});
      }
    } else if (call->name == "unlink") {
      if (const std::optional<std::string> name = name_in_home(call->args.at(0))) {
        record(Op{.kind = OpKind::unlink, .name = *name});
      }
    } else if (call->name == "unlinkat") {
      Descriptor* dir = fd_of(0);
      if (dir != nullptr && dir->is_home) {
        record(Op{.kind = OpKind::unlink, .name = call->args.at(1)});
      }
    }
  }
  return ops;
}

// Whether operation `op` must have reached the disk once `barrier` has.
bool forced_by(const Op& barrier, const Op& op) {
  if (barrier.kind == OpKind::sync_file) {
    return (op.kind == OpKind::write || op.kind == OpKind::truncate) && op.inode == barrier.inode;
  }
  if (barrier.kind == OpKind::sync_home) {
    return op.kind == OpKind::create || op.kind == OpKind::rename || op.kind == OpKind::unlink;
  }
  return false;
}

// The states that a power loss can leave, by model.
struct States {
  std::set<Files> ordered;
  std::set<Files> weak;
  int truncated_enumerations = 0;
};

States crash_states(const Image& start, const std::vector<Op>& ops) {
  States states;
  for (std::size_t k = 0; k <= ops.size(); ++k) {
    Image prefix = start;
    for (std::size_t i = 0; i < k; ++i) {
      apply(prefix, ops[i]);
    }
    states.ordered.insert(files_of(prefix));

    std::vector<bool> forced(k, false);
    for (std::size_t b = 0; b < k; ++b) {
      for (std::size_t i = 0; i < b; ++i) {
        forced[i] = forced[i] || forced_by(ops[b], ops[i]);
      }
    }
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < k; ++i) {
      const bool effect = ops[i].kind != OpKind::sync_file && ops[i].kind != OpKind::sync_home;
      if (effect && !forced[i]) {
        free.push_back(i);
      }
    }
    if (free.size() > static_cast<std::size_t>(k_most_free_operations)) {
      ++states.truncated_enumerations;
      free.resize(k_most_free_operations);
    }
    for (std::uint64_t subset = 0; subset < (std::uint64_t{1} << free.size()); ++subset) {
      std::vector<bool> kept(k, true);
      for (std::size_t f = 0; f < free.size(); ++f) {
        kept[free[f]] = ((subset >> f) & 1) != 0;
      }
      Image image = start;
      for (std::size_t i = 0; i < k; ++i) {
        if (kept[i]) {
          apply(image, ops[i]);
        }
      }
      states.weak.insert(files_of(image));
    }
  }
  return states;
}

// The whole content of a file, or nothing when there is none.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, std::string_view content) {
  std::ofstream(path, std::ios::binary)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Runs `argv` with HOME=`home` in `cwd`, standard output into `out` (or nowhere) and standard
// error nowhere; the exit status, or 128 + the signal.
int run(const std::vector<std::string>& argv, const std::string& home,
        const std::string& out = {}) {
  std::vector<char*> words;
  for (const std::string& word : argv) {
    words.push_back(const_cast<char*>(word.c_str()));
  }
  words.push_back(nullptr);
  const std::string home_var = "HOME=" + home;
  const std::string path_var = "PATH=/usr/bin:/bin";
  char* env[] = {const_cast<char*>(home_var.c_str()), const_cast<char*>(path_var.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, words[0], &actions, nullptr, words.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One save to model.
struct Scenario {
  std::string name;
  bool in_place;  // run as nobody in a home that allows no new file
  std::vector<std::string> args;
};

class Model {
 public:
  Model(std::string ravo, std::string scratch)
      : ravo_(std::move(ravo)), scratch_(std::move(scratch)) {}

  // Traces `scenario`, checks every state of both models; the number of problems.
  int check(const Scenario& scenario) {
    scenario_ = &scenario;
    const std::string old_store = store_text();
    Image start;
    start.names[".ravo.json"] = 0;
    start.contents[0] = old_store;
    if (scenario.in_place) {
      start.names[".ravo.json.lock"] = 1;
      start.contents[1] = "";
    }
    const std::string traced_home = make_home(files_of(start));
    const std::string trace = scratch_ + "/trace";
    std::vector<std::string> strace = {k_strace,
                                       "-f",
                                       "-qq",
                                       "-y",
                                       "-xx",
                                       "-s",
                                       "100000000",
                                       "-o",
                                       trace,
                                       "-e",
                                       "trace=openat,open,write,pwrite64,ftruncate,fsync,fdatasync,"
                                       "rename,unlink,unlinkat,close,dup"};
    if (scenario.in_place) {
      strace.insert(strace.begin() + 1, {"-u", "nobody"});
    }
    strace.push_back(ravo_);
    strace.insert(strace.end(), scenario.args.begin(), scenario.args.end());
    if (const int status = run(strace, traced_home); status != 0) {
      std::printf("%s: the traced run ended with %d\n", scenario.name.c_str(), status);
      return 1;
    }
    const std::string new_store = read_file(traced_home + "/.ravo.json").value_or("");
    old_listing_ = listing_of(start);
    Image finished = start;
    finished.contents[0] = new_store;
    new_listing_ = listing_of(finished);
    old_store_ = old_store;
    new_store_ = new_store;

    const std::vector<Op> ops = operations_of(trace, traced_home, start);
    if (std::getenv("RAVO_MODEL_OPERATIONS") != nullptr) {
      for (const Op& op : ops) {
        std::printf("  %s\n", describe(op).c_str());
      }
    }
    const States states = crash_states(start, ops);
    int problems = 0;
    std::set<Files> checked;
    for (const std::set<Files>* model : {&states.ordered, &states.weak}) {
      for (const Files& state : *model) {
        if (checked.insert(state).second) {
          problems += check_state(traced_home, state);
        }
      }
    }
    std::printf(
        "%s: %zu operations; %zu ordered states, %zu weak states, %zu distinct; %d problems\n",
        scenario.name.c_str(), ops.size(), states.ordered.size(), states.weak.size(),
        checked.size(), problems);
    if (states.truncated_enumerations > 0) {
      std::printf("%s: %d crash points had more free operations than were enumerated\n",
                  scenario.name.c_str(), states.truncated_enumerations);
    }
    total_states_ += checked.size();
    return problems;
  }

  std::size_t total_states() const { return total_states_; }

 private:
  // The store every scenario starts from: enough locations for the text to span four blocks.
  static std::string store_text() {
    std::string text = R"({"locations":{)";
    for (int i = 0; i < 400; ++i) {
      text += (i > 0 ? "," : "") + std::string("\"site") + std::to_string(i) +
              "\":\"/srv/projects/site" + std::to_string(i) + "\"";
    }
    return text + R"(},"mark":null,"stack":[]})";
  }

  // A fresh home holding `files`, as the scenario's user has it.
  std::string make_home(const Files& files) {
    const std::string home = scratch_ + "/home" + std::to_string(homes_++);
    fs::create_directories(home);
    for (const auto& [name, content] : files) {
      const std::string path = home + "/" + name;
      write_file(path, content);
      if (scenario_->in_place) {
        ::chown(path.c_str(), k_nobody, k_nobody);
      }
    }
    if (scenario_->in_place) {
      ::chmod(home.c_str(), 0555);
    }
    return home;
  }

  // Runs ravo with `args` in `home` as the scenario's user.
  int run_ravo(const std::vector<std::string>& args, const std::string& home,
               const std::string& out = {}) {
    std::vector<std::string> argv;
    if (scenario_->in_place) {
      const std::string id = std::to_string(k_nobody);
      argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    argv.push_back(ravo_);
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, home, out);
  }

  // What list --json shows of the store in `image`.
  std::string listing_of(const Image& image) {
    const std::string home = make_home(files_of(image));
    const std::string out = scratch_ + "/listing";
    run_ravo({"list", "--json"}, home, out);
    return read_file(out).value_or("");
  }

  // Puts `state` into `home`, writing into the files that are already there, so that each keeps
  // its inode: a copy in the lock file names the store by its inode, as after a real power loss.
  void restore(const std::string& home, const Files& state) {
    for (const fs::directory_entry& entry : fs::directory_iterator(home)) {
      if (!state.contains(entry.path().filename().string())) {
        fs::remove(entry.path());
      }
    }
    for (const auto& [name, content] : state) {
      const std::string path = home + "/" + name;
      write_file(path, content);
      if (scenario_->in_place) {
        ::chown(path.c_str(), k_nobody, k_nobody);
      }
    }
  }

  // The problems of one state: what the next runs make of it, in the home that was traced.
  int check_state(const std::string& home, const Files& state) {
    restore(home, state);
    const std::string out = scratch_ + "/listed";
    int problems = 0;
    const auto problem = [&](const std::string& what) {
      ++problems;
      std::printf("%s: %s\n", scenario_->name.c_str(), what.c_str());
    };
    const int listed = run_ravo({"list", "--json"}, home, out);
    const std::string shown = read_file(out).value_or("");
    if (listed != 0) {
      problem("list --json ended with " + std::to_string(listed));
    } else if (shown != old_listing_ && shown != new_listing_) {
      problem("list --json shows neither the old nor the new store");
    }
    const std::string store = read_file(home + "/.ravo.json").value_or("(none)");
    if (store != old_store_ && store != new_store_) {
      problem("the store file is neither the old nor the new text (" +
              std::to_string(store.size()) + " bytes)");
    }
    if (!read_file(home + "/.ravo.json.lock").value_or("").empty()) {
      problem("the lock file is not empty after a run");
    }
    if (const int set = run_ravo({"set", "model-probe", "/"}, home); set != 0) {
      problem("a set afterwards ended with " + std::to_string(set));
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(home)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".ravo.json.") && name.ends_with(".tmp")) {
        problem("the temporary file " + name + " outlived a set");
      }
    }
    if (problems > 0) {
      // The state is kept for a look, and the next one starts from a home of its own.
      const std::string kept = scratch_ + "/problem" + std::to_string(homes_++);
      fs::rename(home, kept);
      std::printf("%s: the state is kept in %s\n", scenario_->name.c_str(), kept.c_str());
      fs::create_directory(home);
      if (scenario_->in_place) {
        ::chmod(home.c_str(), 0555);
      }
    }
    return problems;
  }

  std::string ravo_;
  std::string scratch_;
  const Scenario* scenario_ = nullptr;
  int homes_ = 0;
  std::string old_store_;
  std::string new_store_;
  std::string old_listing_;
  std::string new_listing_;
  std::size_t total_states_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: power_loss_model RAVO_BINARY\n");
    return 2;
  }
  if (::access(k_strace, X_OK) != 0) {
    std::printf("strace is not installed\n");
    return 125;
  }
  char pattern[] = "/tmp/ravo-power-loss.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string scratch = pattern;
  ::chmod(scratch.c_str(), 0755);
  std::vector<Scenario> scenarios = {
      {"set, temporary file", false, {"set", "added", "/tmp"}},
      {"forget, temporary file", false, {"forget", "site7"}},
  };
  if (::geteuid() == 0) {
    scenarios.push_back({"set, in place", true, {"set", "added", "/tmp"}});
    scenarios.push_back({"forget, in place", true, {"forget", "site7"}});
  } else {
    std::printf("not root: the in-place saves are left out\n");
  }
  Model model(fs::absolute(argv[1]).string(), scratch);
  int problems = 0;
  for (const Scenario& scenario : scenarios) {
    problems += model.check(scenario);
  }
  std::printf("saves: %zu; states checked: %zu; problems: %d\n", scenarios.size(),
              model.total_states(), problems);
  if (problems == 0) {
    fs::remove_all(scratch);
  } else {
    std::printf("the homes of the states with problems are kept in %s\n", scratch.c_str());
  }
  return problems == 0 ? 0 : 1;
}
