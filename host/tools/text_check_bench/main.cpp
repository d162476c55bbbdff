// Throughput of the text checks of this build's seam (MURMURO_TEXT_CHECK: "simdjson" or
// "portable"), in MB/s, on a generated library of mostly ASCII text with accents, CJK and emoji,
// and on the same amount of CJK text: the UTF-8 check (valid_utf8, and portable_valid_utf8 for
// reference), the whole-library JSON check (check_json) and the page API's JSON reader
// (parse_json) on a 1 MB command argument. One line per figure: "name MB/s".
//
//   text_check_bench_<variant> [MB]     (default 100)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/json_wire.hpp"
#include "core/library/json_check.hpp"
#include "core/platform/text_check.hpp"
#include "generated_library.hpp"

namespace {

using murmuro::bench::generate_library;
using murmuro::bench::median_seconds;

void report(const char* name, std::size_t bytes, double seconds) {
  std::printf("%-22s %8.0f\n", name, static_cast<double>(bytes) / (1 << 20) / seconds);
}

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const std::string library = generate_library(mb << 20);
  std::string cjk;
  while (cjk.size() < library.size()) cjk += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xF0\x9F\x98\x80";
  const std::string argument = generate_library(1 << 20);
  std::printf("# %s build, %zu MB, MB/s (median of 5)\n", MURMURO_TEXT_CHECK, mb);

  report("utf8_library", library.size(),
         median_seconds([&] { require(murmuro::platform::valid_utf8(library), "utf8"); }));
  report("utf8_cjk", cjk.size(), median_seconds([&] { require(murmuro::platform::valid_utf8(cjk), "utf8"); }));
  report("portable_utf8_library", library.size(),
         median_seconds([&] { require(murmuro::platform::portable_valid_utf8(library), "utf8"); }));
  report("json_check_library", library.size(),
         median_seconds([&] { require(!murmuro::library::check_json(library).fault, "check"); }));
  report("parse_json_1mb", argument.size(),
         median_seconds([&] { require(murmuro::parse_json(argument).ok(), "parse"); }, 21));
  return 0;
}
