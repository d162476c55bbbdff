#include "core/json_wire.hpp"

#include <optional>
#include <string>

#include "core/platform/text_check.hpp"
#include "core/url/percent.hpp"

namespace murmuro {
namespace {

using nlohmann::json;

// Characters below 0x20, the quote and the backslash need escaping; everything else is copied
// in runs.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

// The UTF-16 code unit of the "\uXXXX" escape at `i`, or -1 when there is none there.
long escaped_unit(std::string_view text, std::size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int digit = url::detail::hex_digit_value(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A page's JSON.stringify writes a string that was cut inside a surrogate pair with an unpaired
// "\uD83D"-style escape, which both parsers refuse. The browser sends such a text as U+FFFD when it
// encodes it as UTF-8 itself, so the same is done here: every unpaired surrogate escape inside a
// string becomes "\ufffd" (the same length, so fault positions stay put). Nothing when there is
// none.
std::optional<std::string> replace_unpaired_surrogates(std::string_view text) {
  std::optional<std::string> fixed;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const long unit = escaped_unit(text, i);
    if (unit < 0) {
      ++i;  // a two-character escape, or a faulty one that the parser will report
      continue;
    }
    if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
      i += 11;
      continue;
    }
    if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      if (!fixed) fixed.emplace(text);
      fixed->replace(i, 6, "\\ufffd");
    }
    i += 5;
  }
  return fixed;
}

Result<json> parse_text(std::string_view text) {
  if (auto fast = platform::fast_parse_json(text)) return std::move(*fast);
  // The general parser decides: it accepts some texts the fast one refuses (numbers beyond
  // 64 bits, nesting past its depth limit) and describes the fault of the rest.
  // Every JSON exception is an answer, not a crash: a number such as 1e400 is valid JSON but
  // beyond a double, and the general parser reports it as out of range.
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    return Error{e.what()};
  }
}

}  // namespace

Result<json> parse_json(std::string_view text) {
  // A raw NUL is never part of JSON. The fast parser stops reading at one, so valid JSON followed
  // by a NUL and anything at all would otherwise be accepted.
  if (const auto at = text.find('\0'); at != std::string_view::npos) {
    return Error{"a NUL byte at offset " + std::to_string(at)};
  }
  Result<json> parsed = parse_text(text);
  if (parsed.ok()) return parsed;
  if (auto fixed = replace_unpaired_surrogates(text)) return parse_text(*fixed);
  return parsed;
}

bool is_utf8(std::string_view text) { return platform::valid_utf8(text); }

std::string write_json(const json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (platform::valid_utf8(text)) {
      std::string out;
      out.reserve(text.size() + text.size() / 16 + 2);
      append_escaped(out, text);
      return out;
    }
  }
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace murmuro
