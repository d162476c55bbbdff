// Speed of the library store on generated libraries of 1, 10, 100 and 200 MB: validation
// throughput of the store's check next to simdjson's DOM parser and nlohmann/json's SAX parser
// on the same text, lib_save
// next to the raw cost of writing and fsyncing the same bytes, and lib_load.
//
//   library_bench [data-dir] [sizes in MB...]
// The data directory should be on the disk the library will live on (default: a temporary one).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "core/library/file_io.hpp"
#include "core/library/library_store.hpp"
#include "generated_library.hpp"

namespace fs = std::filesystem;
using namespace murmuro::library;
using murmuro::bench::generate_library;
using murmuro::bench::median_seconds;

namespace {

// A SAX handler that accepts everything, so the parse does nothing but read and check.
struct NullSax : nlohmann::json_sax<nlohmann::json> {
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

// The physical limit of a save: the same bytes written to a new file and flushed to the device.
void raw_write(const fs::path& path, const std::string& data) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file.valid() || !write_sync_close(file, data)) {
    std::perror("raw write");
    std::exit(2);
  }
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  bool own_dir = false;
  if (argc > 1) {
    dir = argv[1];
  } else {
    std::string pattern = (fs::temp_directory_path() / "murmuro-bench-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    dir = pattern;
    own_dir = true;
  }
  std::vector<std::size_t> sizes_mb = {1, 10, 100, 200};
  if (argc > 2) {
    sizes_mb.clear();
    for (int i = 2; i < argc; ++i) sizes_mb.push_back(std::strtoul(argv[i], nullptr, 10));
  }

  std::printf("median of 5 runs; data directory %s\n\n", dir.c_str());
  std::printf("validation in GB/s; ratio = store check / nlohmann; save times in seconds\n");
  std::printf("%6s | %11s | %12s | %12s | %7s | %9s | %9s | %6s | %9s\n", "size", "store check", "simdjson DOM",
              "nlohmann SAX", "ratio", "lib_save", "raw write", "ratio", "lib_load");
  for (std::size_t mb : sizes_mb) {
    const std::string text = generate_library(mb << 20);
    check(!json_fault(text), "generated document is well-formed");
    const double gb = static_cast<double>(text.size()) / 1e9;

    const double check_s = median_seconds([&] { check(!json_fault(text), "check"); });
    // simdjson's DOM parser for comparison, with a fresh parser and a padded copy per call as a
    // store would need (it keeps nothing between calls and gets its text from elsewhere).
    const double simdjson_s = median_seconds([&] {
      simdjson::dom::parser parser;
      simdjson::padded_string copy(text);
      check(parser.parse(copy).error() == simdjson::SUCCESS, "simdjson");
    });
    const double nlohmann_s = median_seconds([&] {
      NullSax sax;
      check(nlohmann::json::sax_parse(text, &sax), "nlohmann");
    });

    fs::remove(dir / kLibraryFile);
    fs::remove(dir / kBackupFile);
    check(lib_save(dir, text).ok(), "first save");  // later saves also keep a backup
    const double save_s = median_seconds([&] { check(lib_save(dir, text).ok(), "save"); });
    const double raw_s = median_seconds([&] { raw_write(dir / "raw.json", text); });
    fs::remove(dir / "raw.json");
    const double load_s = median_seconds([&] {
      auto loaded = lib_load(dir);
      check(loaded.ok() && loaded.value().text && loaded.value().text->size() == text.size(), "load");
    });

    std::printf("%3zu MB | %11.2f | %12.2f | %12.3f | %6.1fx | %9.3f | %9.3f | %5.2fx | %5.0f MB/s\n", mb, gb / check_s,
                gb / simdjson_s, gb / nlohmann_s, nlohmann_s / check_s, save_s, raw_s, save_s / raw_s,
                text.size() / 1e6 / load_s);
    std::fflush(stdout);
  }
  if (own_dir) fs::remove_all(dir);
  return 0;
}
