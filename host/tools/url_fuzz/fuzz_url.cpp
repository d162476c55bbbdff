// libFuzzer target for the URL parser. Property: parsing never crashes or trips a sanitizer,
// and when an input parses, parsing its serialisation again gives the same serialisation.
// Each input is parsed on its own and against a few bases of different kinds, so the relative
// states (file paths, opaque bases, credentials kept from the base) are reached too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/url/url.hpp"

namespace {

using murmuro::url::parse_url;
using murmuro::url::Url;

constexpr const char* kBases[] = {
    "https://user:pw@chatgpt.com:8443/c/abc?q=1#f",
    "file:///C:/dir/file",
    "file://host/share/x",
    "sc://h/p/q",
    "mailto:someone@example.com",
};

[[noreturn]] void mismatch(std::string_view input, const std::string& first, const std::string& second) {
  std::fprintf(stderr, "reparse mismatch\n  input:  %.*s\n  first:  %s\n  second: %s\n", static_cast<int>(input.size()),
               input.data(), first.c_str(), second.empty() ? "(failed)" : second.c_str());
  std::abort();
}

void check(std::string_view input, const Url* base) {
  auto url = parse_url(input, base);
  if (!url.ok()) return;
  const Url& u = url.value();
  // Every getter runs, so a fault in any of them shows up under the sanitizers.
  std::string all = u.protocol() + u.username() + u.password() + u.host() + u.hostname() + u.port() + u.pathname() +
                    u.search() + u.hash() + u.origin();
  (void)all;
  const std::string href = u.href();
  auto again = parse_url(href);
  if (!again.ok()) mismatch(input, href, "");
  if (again.value().href() != href) mismatch(input, href, again.value().href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input, nullptr);
  static const auto* bases = [] {
    static Url parsed[std::size(kBases)];
    for (std::size_t i = 0; i < std::size(kBases); ++i) parsed[i] = parse_url(kBases[i]).value();
    return parsed;
  }();
  for (std::size_t i = 0; i < std::size(kBases); ++i) check(input, &bases[i]);
  // Domain mapping on its own, strict and lenient.
  (void)murmuro::url::domain_to_ascii(input, false);
  (void)murmuro::url::domain_to_ascii(input, true);
  return 0;
}
