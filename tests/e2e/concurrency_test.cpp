// Overlapping runs end to end: many processes changing one store at once lose no update.
#include "run_ravo.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ravo::e2e {
namespace {

using ConcurrencyTest = RavoTest;

// Under AddressSanitizer each run starts many times slower, and the runs here take turns, so the
// sanitized build runs a fifth of them: still hundreds of overlapping runs.
#if defined(RAVO_SANITIZED_BINARY)
constexpr int k_run_divisor = 5;
#else
constexpr int k_run_divisor = 1;
#endif

// The names in `dir`, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// How often `needle` occurs in `text`.
std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Runs `worker(index)` on `workers` threads at once and waits for all of them.
template <typename Worker>
void run_in_parallel(int workers, const Worker& worker) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  for (int index = 0; index < workers; ++index) {
    threads.emplace_back([&worker, index] { worker(index); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
}

// A thousand `set` runs (in the release build) from eight processes at a time.
TEST_F(ConcurrencyTest, OverlappingSetsKeepEveryName) {
  constexpr int k_workers = 8;
  constexpr int k_runs_per_worker = 125 / k_run_divisor;
  std::atomic<int> failed_runs = 0;
  run_in_parallel(k_workers, [&](int worker) {
    for (int i = 0; i < k_runs_per_worker; ++i) {
      const std::string name = "w" + std::to_string(worker) + "_" + std::to_string(i);
      const RunResult r = run("set", name, "/tmp");
      if (r.status != 0 || r.out != "Set location '" + name + "' to '/tmp'.\n" || !r.err.empty()) {
        ++failed_runs;
      }
    }
  });
  EXPECT_EQ(failed_runs, 0);

  const std::optional<std::string> store = read_ravo_json();
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(count_of(*store, R"(":"/tmp")"), std::size_t{k_workers * k_runs_per_worker});
  int missing = 0;
  for (int worker = 0; worker < k_workers; ++worker) {
    for (int i = 0; i < k_runs_per_worker; ++i) {
      const std::string member =
          "\"w" + std::to_string(worker) + "_" + std::to_string(i) + "\":\"/tmp\"";
      if (store->find(member) == std::string::npos) {
        ADD_FAILURE() << "lost " << member;
        ++missing;
      }
    }
  }
  EXPECT_EQ(missing, 0);
  EXPECT_TRUE(store->ends_with(R"(},"mark":null,"stack":[]})"));
  // No run left a temporary file behind.
  EXPECT_EQ(names_in(home()), (std::vector<std::string>{".ravo.json", ".ravo.json.lock"}));
}

TEST_F(ConcurrencyTest, OverlappingPushPopAndMarkKeepTheStackCount) {
  constexpr int k_workers = 4;
  constexpr int k_rounds = 10 / k_run_divisor;
  // Each worker runs in its own directory, which push puts on the stack and mark marks.
  std::vector<std::string> dirs;
  for (int worker = 0; worker < k_workers; ++worker) {
    dirs.push_back(work() + "/w" + std::to_string(worker));
    ASSERT_TRUE(make_dir(dirs.back()));
  }
  std::atomic<int> failed_runs = 0;
  run_in_parallel(k_workers, [&](int worker) {
    RunOptions in_dir = options();
    in_dir.cwd = dirs[static_cast<std::size_t>(worker)];
    const auto check = [&](const RunResult& r, std::string_view expected_start) {
      if (r.status != 0 || !r.err.empty() || !r.out.starts_with(expected_start)) {
        ++failed_runs;
      }
    };
    // Each round pushes twice and pops once, so no pop can find the stack empty.
    for (int round = 0; round < k_rounds; ++round) {
      check(run_ravo({"push", "/tmp"}, in_dir), "Added '" + in_dir.cwd + "' to stack.\n");
      check(run_ravo({"mark"}, in_dir), "Path '" + in_dir.cwd + "' is now marked.\n");
      check(run_ravo({"push", "/tmp"}, in_dir), "Added '" + in_dir.cwd + "' to stack.\n");
      check(run_ravo({"pop"}, in_dir), "Moving to '" + work() + "/w");
    }
  });
  EXPECT_EQ(failed_runs, 0);

  const std::optional<std::string> store = read_ravo_json();
  ASSERT_TRUE(store.has_value());
  const std::size_t stack_at = store->find(R"(,"stack":[)");
  ASSERT_NE(stack_at, std::string::npos) << *store;
  const std::string_view stack = std::string_view(*store).substr(stack_at);
  EXPECT_EQ(count_of(stack, "\"" + work() + "/w"), std::size_t{k_workers * k_rounds}) << *store;
  EXPECT_EQ(count_of(stack, "\""), std::size_t{2 * k_workers * k_rounds + 2}) << *store;
  // The mark is one of the workers' directories.
  EXPECT_NE(store->find(R"("mark":")" + work() + "/w"), std::string::npos) << *store;
  EXPECT_EQ(names_in(home()),
            (std::vector<std::string>{".ravo.json", ".ravo.json.lock", ".ravocmd"}));

  // The stack pops down to empty in exactly that many runs.
  for (int i = 0; i < k_workers * k_rounds; ++i) {
    ASSERT_EQ(run("pop").status, 0);
  }
  expect_run({"pop", "--peek"}, {}, {.err = "No paths exist in the stack!\n", .status = 1});
}

}  // namespace
}  // namespace ravo::e2e
