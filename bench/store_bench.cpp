// Store JSON throughput: ravo's reader and writers against RapidJSON's DOM and writers on the
// same generated stores, in bytes per second; and the location table indexing names crafted
// against its unkeyed hash.
#include "crafted_names.hpp"
#include "store/location_table.hpp"
#include "store/ravo_store.hpp"
#include "store/store_json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

// Entries on the stack of every generated store, as in bench/run.sh.
constexpr std::size_t k_stack_size = 50;

// `number` in `width` decimal digits, zero-padded on the left.
std::string padded(std::size_t number, std::size_t width) {
  std::string digits = std::to_string(number);
  if (digits.size() < width) {
    digits.insert(0, width - digits.size(), '0');
  }
  return digits;
}

// The name of location `number`, as bench/run.sh makes it.
std::string location_name(std::size_t number) {
  return "loc-" + padded(number, 6);
}

// The project directory of location `number`, shaped like the paths bench/run.sh makes.
std::string project_path(std::size_t number) {
  return "/home/bench/tree/g" + padded(number % 1000, 3) + "/project-" + padded(number, 6);
}

// A store of `count` locations, a mark and a full stack.
ravo::RavoStore make_store(std::size_t count) {
  ravo::RavoStore store;
  store.locations.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    store.locations.insert_or_assign(location_name(i), project_path(i));
  }
  store.mark = project_path(count / 2);
  for (std::size_t i = 0; i < k_stack_size; ++i) {
    store.stack.push_back(project_path(i * 7 % (count + 1)));
  }
  return store;
}

// Ends the benchmark run with `message` unless `ok`: a reader or writer that fails would be timed
// on its error path.
void require(bool ok, const char* message) {
  if (!ok) {
    std::fputs(message, stderr);
    std::abort();
  }
}

// A generated store as a run holds it when it saves: read back from the text the previous run
// wrote, with one location set again, as `ravo set` does. A store whose table did not change
// since it was read would be written by copying that text, which says nothing of the writer.
// Both writers get it.
ravo::RavoStore loaded_store(std::size_t count) {
  auto loaded = ravo::parse_store(ravo::format_store_compact(make_store(count)).value());
  require(loaded.has_value(), "ravo cannot read its own text\n");
  loaded->locations.insert_or_assign(location_name(0), project_path(0));
  return std::move(*loaded);
}

// The compact text of a generated store of `count` locations, in the order the generator makes
// them (as bench/run.sh writes its stores), not in the order of any hash table. A text in the
// table's own bucket order would favour whichever reader happens to size its table the same.
std::string make_text(std::size_t count) {
  const ravo::RavoStore store = make_store(count);
  std::string text = "{\"locations\":{";
  for (std::size_t i = 0; i < count; ++i) {
    text += (i == 0 ? "\"" : ",\"") + location_name(i) + "\":\"" + project_path(i) + "\"";
  }
  text += "},\"mark\":\"" + *store.mark + "\",\"stack\":[";
  for (std::size_t i = 0; i < store.stack.size(); ++i) {
    text += (i == 0 ? "\"" : ",\"") + store.stack[i] + "\"";
  }
  text += "]}";
  return text;
}

// A RapidJSON string value as a view.
std::string_view view_of(const rapidjson::Value& value) {
  return {value.GetString(), value.GetStringLength()};
}

// RapidJSON's reading of the store text: the DOM, then the same record ravo builds.
ravo::RavoStore rapidjson_read(std::string_view text) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  require(!document.HasParseError() && document.IsObject(),
          "RapidJSON cannot read the generated store\n");
  ravo::RavoStore store;
  const rapidjson::Value& locations = document["locations"];
  store.locations.reserve(locations.MemberCount());
  for (const auto& member : locations.GetObject()) {
    store.locations.insert_or_assign(view_of(member.name), view_of(member.value));
  }
  if (const rapidjson::Value& mark = document["mark"]; mark.IsString()) {
    store.mark = std::string(view_of(mark));
  }
  for (const auto& path : document["stack"].GetArray()) {
    store.stack.emplace_back(view_of(path));
  }
  return store;
}

// RapidJSON's writing of the record through `writer`.
template <typename Writer>
void rapidjson_write(const ravo::RavoStore& store, Writer& writer) {
  const auto size = [](std::string_view text) {
    return static_cast<rapidjson::SizeType>(text.size());
  };
  writer.StartObject();
  writer.Key("locations");
  writer.StartObject();
  for (const auto& [name, path] : store.locations) {
    writer.Key(name.data(), size(name));
    writer.String(path.data(), size(path));
  }
  writer.EndObject();
  writer.Key("mark");
  if (store.mark) {
    writer.String(store.mark->data(), size(*store.mark));
  } else {
    writer.Null();
  }
  writer.Key("stack");
  writer.StartArray();
  for (const std::string& path : store.stack) {
    writer.String(path.data(), size(path));
  }
  writer.EndArray();
  writer.EndObject();
}

// The store size of a benchmark run, from its argument.
std::size_t store_size(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

// Counts `bytes` per iteration, so the report shows bytes per second.
void count_bytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

// ravo reading the store text into its record.
void ravo_parse(benchmark::State& state) {
  const std::string text = make_text(store_size(state));
  const auto checked = ravo::parse_store(text);
  require(checked && checked->locations.size() == store_size(state),
          "ravo cannot read the generated store\n");
  for (auto _ : state) {
    auto store = ravo::parse_store(text);
    benchmark::DoNotOptimize(store);
  }
  count_bytes(state, text.size());
}

// RapidJSON reading the same text into its DOM, then into the same record.
void rapidjson_parse(benchmark::State& state) {
  const std::string text = make_text(store_size(state));
  require(rapidjson_read(text).locations.size() == store_size(state),
          "RapidJSON reads a different table\n");
  for (auto _ : state) {
    ravo::RavoStore store = rapidjson_read(text);
    benchmark::DoNotOptimize(store);
  }
  count_bytes(state, text.size());
}

// ravo writing the compact text of the store file.
void ravo_compact(benchmark::State& state) {
  const ravo::RavoStore store = loaded_store(store_size(state));
  require(ravo::format_store_compact(store).has_value(), "ravo cannot write the store\n");
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = ravo::format_store_compact(store);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  count_bytes(state, bytes);
}

// RapidJSON writing the same record as compact text.
void rapidjson_compact(benchmark::State& state) {
  const ravo::RavoStore store = loaded_store(store_size(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    rapidjson_write(store, writer);
    bytes = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  count_bytes(state, bytes);
}

// ravo writing the indented text of list --json.
void ravo_pretty(benchmark::State& state) {
  const ravo::RavoStore store = loaded_store(store_size(state));
  require(ravo::format_store_pretty(store).has_value(), "ravo cannot write the store\n");
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = ravo::format_store_pretty(store);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  count_bytes(state, bytes);
}

// RapidJSON writing the same record with two-space indents.
void rapidjson_pretty(benchmark::State& state) {
  const ravo::RavoStore store = loaded_store(store_size(state));
  std::size_t bytes = 0;
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    rapidjson_write(store, writer);
    bytes = buffer.GetSize();
    benchmark::DoNotOptimize(buffer.GetString());
  }
  count_bytes(state, bytes);
}

// The number of names of the hash benchmarks.
constexpr std::size_t k_hash_names = 40'000;

// Indexing `names` as a load does, in a table keyed with `seed`.
void index_names(benchmark::State& state, const std::vector<std::string>& names,
                 ravo::HashSeed seed) {
  for (auto _ : state) {
    ravo::LocationTable table(seed);
    table.reserve_appended(names.size());
    for (const std::string& name : names) {
      table.append_unindexed(name, "/home/bench/tree/project");
    }
    require(table.index_appended(), "the generated names repeat\n");
    benchmark::DoNotOptimize(table);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(names.size()));
}

// Ordinary and crafted names under the process's key, and both without a key: the last is what
// every load would cost if the hash had none.
void index_ordinary_keyed(benchmark::State& state) {
  index_names(state, ravo::bench::ordinary_names(k_hash_names), ravo::process_hash_seed());
}
void index_crafted_keyed(benchmark::State& state) {
  index_names(state, ravo::bench::crafted_names(k_hash_names), ravo::process_hash_seed());
}
void index_ordinary_unkeyed(benchmark::State& state) {
  index_names(state, ravo::bench::ordinary_names(k_hash_names), ravo::HashSeed{});
}
void index_crafted_unkeyed(benchmark::State& state) {
  index_names(state, ravo::bench::crafted_names(k_hash_names), ravo::HashSeed{});
}

// The three store sizes of every benchmark.
void store_sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(10)->Arg(1'000)->Arg(100'000);
}

BENCHMARK(ravo_parse)->Apply(store_sizes);
BENCHMARK(rapidjson_parse)->Apply(store_sizes);
BENCHMARK(ravo_compact)->Apply(store_sizes);
BENCHMARK(rapidjson_compact)->Apply(store_sizes);
BENCHMARK(ravo_pretty)->Apply(store_sizes);
BENCHMARK(rapidjson_pretty)->Apply(store_sizes);
BENCHMARK(index_ordinary_keyed)->Unit(benchmark::kMillisecond);
BENCHMARK(index_crafted_keyed)->Unit(benchmark::kMillisecond);
BENCHMARK(index_ordinary_unkeyed)->Unit(benchmark::kMillisecond);
BENCHMARK(index_crafted_unkeyed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
