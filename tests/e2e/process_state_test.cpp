// Runs started in a poor state: standard descriptors closed by the caller, or too little memory
// for the store.
#include "run_ravo.hpp"
#include "store_file_support.hpp"

#include <string>
#include <vector>

namespace ravo::e2e {
namespace {

using ProcessStateTest = RavoTest;

// The command line that starts ravo from sh with `redirections` applied, such as ">&-".
std::vector<std::string> with_redirections(const std::string& redirections) {
  return {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirections};
}

// A closed standard descriptor is never taken by a file the run opens: nothing lands in the lock
// file or the store, output to a closed standard output is lost as output (status 1) and the
// rest of the run goes on.
TEST_F(ProcessStateTest, ClosedStandardDescriptorsStayClosedToTheRun) {
  const std::string store = R"({"locations":{"x":"/tmp"},"mark":null,"stack":[]})";
  const std::string with_y = R"({"locations":{"x":"/tmp","y":"/tmp"},"mark":null,"stack":[]})";
  const std::string lost_output = "ERROR: Could not write to standard output!: " +
                                  os_error(9, "Uncategorized", "Bad file descriptor") + "\n";
  const std::vector<RunCase> cases = {
      {"path, standard output closed",
       {"path", "x"},
       {.store = store, .wrapper = with_redirections(">&-")},
       {.err = lost_output, .status = 1, .store = store}},
      {"set, standard output closed",
       {"set", "y", "/tmp"},
       {.store = store, .wrapper = with_redirections(">&-")},
       {.err = lost_output, .status = 1, .store = with_y}},
      {"go, all three closed",
       {"go", "x"},
       {.store = store, .wrapper = with_redirections("<&- >&- 2>&-")},
       {.err = "", .status = 1, .store = store, .command_file = "cd /tmp\n\n"}},
      {"path, standard error closed",
       {"path", "x"},
       {.store = store, .wrapper = with_redirections("2>&-")},
       {.out = "/tmp\n", .err = "", .status = 0, .store = store}},
      {"set, standard input closed",
       {"set", "y", "/tmp"},
       {.store = store, .wrapper = with_redirections("<&-")},
       {.out = "Set location 'y' to '/tmp'.\n", .err = "", .status = 0, .store = with_y}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.label);
    ::unlink((ravo_json_path() + ".lock").c_str());
    expect_run(c.args, c.fixture, c.expected);
    EXPECT_EQ(read_file(ravo_json_path() + ".lock"), "");
  }
}

// Memory that runs out ends the run with a report that says so (status 101), not with an abort,
// and the store is not saved.
TEST_F(ProcessStateTest, MemoryThatRunsOutEndsTheRunWithAReport) {
#if defined(RAVO_SANITIZED_BINARY)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  std::string text = R"({"locations":{)";
  for (int i = 0; i < 100'000; ++i) {
    const std::string name = "location-" + std::to_string(i);
    text += (i > 0 ? "," : "") + ("\"" + name + "\":\"/home/someone/projects/" + name + "\"");
  }
  text += R"(},"mark":null,"stack":[]})";
  // About 6 MB of text in a 9 MB address space.
  const std::vector<std::string> limited = {"/usr/bin/prlimit", "--as=9000000", "--"};
  for (const std::vector<std::string>& args : {std::vector<std::string>{"path", "location-5"},
                                               std::vector<std::string>{"set", "new", "/tmp"}}) {
    SCOPED_TRACE(args.front());
    expect_run(args, {.store = text, .wrapper = limited},
               {.out = "", .err = "ERROR: Out of memory!\n", .status = 101, .store = text});
  }
  // With room enough the same runs succeed.
  expect_run({"path", "location-5"}, {.wrapper = {"/usr/bin/prlimit", "--as=200000000", "--"}},
             {.out = "/home/someone/projects/location-5\n", .status = 0});
}

}  // namespace
}  // namespace ravo::e2e
