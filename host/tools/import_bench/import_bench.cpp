// The host's side of importing a chat export, timed: opening a .zip and a bare conversations.json
// (read, unzip, split and check every conversation) and handing all its batches out, beside
// simdjson's DOM parser reading the same conversations.json (from the file, as the host does).
// Median of three runs each; prints one JSON object.
//
//   import_bench CONVERSATIONS.json EXPORT.zip
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include <simdjson.h>

#include "core/import/chat_export.hpp"

namespace {

double median_ms(const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "import_bench: %s\n", why.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: import_bench CONVERSATIONS.json EXPORT.zip\n");
    return 2;
  }
  std::size_t chats = 0;
  const double simdjson_ms = median_ms([&] {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.load(argv[1]).get(root)) fail("simdjson cannot parse the file");
    chats = simdjson::dom::array(root).size();
  });
  auto open = [&](const char* path) {
    auto opened = murmuro::importer::open_export(path);
    if (!opened) fail(opened.error());
    if (opened.value()->conversations().size() != chats) fail("the export lost chats");
    return std::move(opened.value());
  };
  const double json_ms = median_ms([&] { open(argv[1]); });
  const double zip_ms = median_ms([&] { open(argv[2]); });
  auto opened = open(argv[2]);
  std::size_t batches = 0;
  const double batches_ms = median_ms([&] {
    std::size_t next = 0;
    batches = 0;
    while (opened->batch(&next, 512 * 1024).size() > 2) ++batches;
  });
  std::printf(
      "{\"chats\":%zu,\"simdjsonMs\":%.1f,\"openJsonMs\":%.1f,\"openZipMs\":%.1f,\"batchesMs\":%.1f,\"batches\":%zu}\n",
      chats, simdjson_ms, json_ms, zip_ms, batches_ms, batches);
  return 0;
}
