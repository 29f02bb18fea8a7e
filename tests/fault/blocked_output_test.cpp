// Runs whose reader does not read (a pager, a full pipe): they hold up no other run, and what
// they print arrives whole once it is read.
#include "fault_support.hpp"

#include <sys/syscall.h>

namespace ravo::e2e {
namespace {

// Waits until process `pid` is blocked writing to descriptor `fd`, as /proc shows the system
// call it is in; false when it is not within 20 seconds.
bool wait_until_writing(pid_t pid, int fd) {
  const std::string wanted = std::to_string(SYS_write) + " 0x" + std::to_string(fd) + " ";
  const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    if (slurp("/proc/" + std::to_string(pid) + "/syscall").starts_with(wanted)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A FIFO in the sandbox with a reader that reads only when told to.
class Fifo {
 public:
  explicit Fifo(const std::string& path) : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    read_fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(read_fd_, 0);
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;
  ~Fifo() { ::close(read_fd_); }

  const std::string& path() const { return path_; }

  /// Fills the pipe until a writer would have to wait.
  void fill() {
    const int write_fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(write_fd, 0);
    const std::string block(4096, 'f');
    while (::write(write_fd, block.data(), block.size()) > 0) {
      filled_ += block.size();
    }
    ::close(write_fd);
  }

  /// Everything written into the pipe, the filling aside, until the last writer closes it.
  std::string read_all() {
    const int flags = ::fcntl(read_fd_, F_GETFL);
    ::fcntl(read_fd_, F_SETFL, flags & ~O_NONBLOCK);
    std::string text;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(read_fd_, buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.substr(std::min(filled_, text.size()));
  }

 private:
  std::string path_;
  int read_fd_ = -1;
  std::size_t filled_ = 0;
};

// Which of a run's streams go into the pipe that is not read; the others go to a file.
enum class Unread { out, err, both };

// A run that waits for a reader of its standard output or standard error does so after letting
// go of the store lock: another run changes the store meanwhile, and the waiting run's output
// is whole, and in the order it was made, once read.
TEST_F(FaultTest, RunWaitingForItsReaderHoldsUpNoOtherRun) {
  RavoStore store = large_store(20'000);
  store.locations.insert_or_assign("far", "/no/such/directory");
  const std::string text = store_text(store);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Unread unread;
    bool prefilled;  // the pipe is full before the run starts
  };
  const std::vector<Case> cases = {
      {"a listing into a pipe that is not read", {"list"}, Unread::out, false},
      {"JSON into a pipe that is not read", {"list", "--json"}, Unread::out, false},
      {"an error line into a full pipe", {}, Unread::err, true},
      {"trace lines and an error line into one full pipe",
       {"-ll", "go", "far"},
       Unread::both,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_ravo_json(text));
    // What the run prints when its output is read at once: each stream, and both in one pipe.
    const RunResult expected = run(c.args);
    RunOptions combined = options();
    std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" 2>&1", RAVO_BINARY};
    words.insert(words.end(), c.args.begin(), c.args.end());
    const RunResult together = run_program("/bin/sh", words, combined);
    ASSERT_EQ(read_ravo_json(), text);

    const std::string other = root() + "/other-stream";
    Fifo pipe(root() + "/pipe");
    if (c.prefilled) {
      ASSERT_NO_FATAL_FAILURE(pipe.fill());
    }
    const std::string out = c.unread == Unread::err ? other : pipe.path();
    const std::string err = c.unread == Unread::out ? other : pipe.path();
    const Child waiting = start_ravo(c.args, options().env, work(), out, err);
    ASSERT_GT(waiting.pid, 0);
    // It has read the store once it waits for its reader.
    EXPECT_TRUE(wait_until_writing(waiting.pid, c.unread == Unread::err ? 2 : 1));

    // Without the lock let go this run would wait as long as the reader does.
    RunOptions prompt = options();
    prompt.timeout = std::chrono::seconds(10);
    const RunResult changed = run_ravo({"set", "other", "/tmp"}, prompt);
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_FALSE(changed.timed_out);
    RavoStore next = store;
    next.locations.insert_or_assign("other", "/tmp");
    EXPECT_EQ(read_ravo_json(), store_text(next));

    const std::string read = pipe.read_all();
    const int status = wait_for(waiting);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), expected.status);
    switch (c.unread) {
      case Unread::out:
        EXPECT_EQ(read, expected.out);
        EXPECT_EQ(slurp(other), expected.err);
        break;
      case Unread::err:
        EXPECT_EQ(read, expected.err);
        EXPECT_EQ(slurp(other), expected.out);
        break;
      case Unread::both:
        EXPECT_EQ(read, together.out);
        EXPECT_FALSE(expected.out.empty() || expected.err.empty());
        break;
    }
    ::unlink(pipe.path().c_str());
    ::unlink(other.c_str());
  }
}

}  // namespace
}  // namespace ravo::e2e
