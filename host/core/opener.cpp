#include "core/opener.hpp"

#include <string>

#include "core/config.hpp"
#include "core/library/utf8.hpp"

namespace murmuro {

bool is_browser_scheme(std::string_view scheme) { return scheme == "https" || scheme == "http" || scheme == "mailto"; }

void open_in_browser(Shell& shell, const url::Url& address) {
  if (!is_browser_scheme(address.scheme())) return;
  shell.open_uri(address.href());
}

void open_in_browser(Shell& shell, std::string_view text) {
  auto parsed = url::parse_url(text);
  if (parsed) open_in_browser(shell, parsed.value());
}

Status open_external(Shell& shell, std::string_view text) {
  auto parsed = url::parse_url(text);
  if (!parsed) return Error{parsed.error()};
  if (!is_browser_scheme(parsed.value().scheme())) return Error{"only web and email addresses"};
  open_in_browser(shell, parsed.value());
  return {};
}

nlohmann::json app_info(Shell& shell) {
  auto dir = shell.data_dir();
  // Paths are bytes on this platform; the page gets text, so a byte that is not part of a UTF-8
  // character becomes U+FFFD (a JSON writer would otherwise refuse the whole answer).
  return nlohmann::json{{"version", config::kVersion},
                        {"os", "linux"},
                        {"dataDir", dir.ok() ? library::replace_invalid_utf8(dir.value().string()) : std::string()}};
}

}  // namespace murmuro
