#include "core/opener.hpp"

#include <cstdint>
#include <string>

#include "core/config.hpp"

namespace murmuro {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence that starts at `i`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// Paths are bytes on this platform; the page gets text, so a byte that is not part of a UTF-8
// character becomes U+FFFD (a JSON writer would otherwise refuse the whole answer).
std::string to_valid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (std::size_t n = utf8_sequence_length(bytes, i)) {
      text.append(bytes.substr(i, n));
      i += n;
    } else {
      text.append(kReplacement);
      ++i;
    }
  }
  return text;
}

}  // namespace

bool is_browser_scheme(std::string_view scheme) {
  return scheme == "https" || scheme == "http" || scheme == "mailto";
}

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
  return nlohmann::json{{"version", config::kVersion},
                        {"os", "linux"},
                        {"dataDir", dir.ok() ? to_valid_utf8(dir.value().string()) : std::string()}};
}

}  // namespace murmuro
