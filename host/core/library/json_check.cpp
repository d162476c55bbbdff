#include "core/library/json_check.hpp"

#include <cstdio>
#include <vector>

#include <simdjson.h>

#include "core/library/utf8.hpp"

namespace murmuro::library {

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

namespace {

// The fast validator parses the whole text into a throw-away tape. A fresh parser per call keeps
// no memory between calls (a library of hundreds of megabytes would otherwise stay resident) and
// lets loads and saves on different worker threads run at once.
bool simd_accepts_padded(std::string_view text) {
  simdjson::dom::parser parser;
  return parser.parse(text.data(), text.size(), false).error() == simdjson::SUCCESS;
}

// ---- The exact reader: slower, used only when the fast validator refuses a text. ----

struct Fault {
  std::size_t offset;
  std::string expected;
};

std::string describe_found(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return "end of input";
  const std::string_view rest = text.substr(offset);
  const std::size_t length = utf8_sequence_length(rest);
  if (length == 0) return "a byte that is not UTF-8";
  const char32_t c = utf8_code_point(rest, length);
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

// Lines are counted at line feeds; the column counts code points from the start of the line.
// Everything before a fault is well-formed UTF-8, so counting non-continuation bytes is exact.
std::string describe(std::string_view text, const Fault& fault) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < fault.offset; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++line;
      column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;
    }
  }
  return fault.expected + " but found " + describe_found(text, fault.offset) + " at line " +
         std::to_string(line) + " column " + std::to_string(column);
}

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  std::optional<Fault> run() {
    // Containers are tracked on an explicit stack, so nesting depth is bounded only by memory.
    std::vector<char> open;
    enum class Want { value, first_key, key, after_value } want = Want::value;
    for (;;) {
      skip_white_space();
      switch (want) {
        case Want::value:
          if (at_end()) return fault("expected a value");
          if (peek() == '{') {
            ++pos_;
            open.push_back('}');
            want = Want::first_key;
            continue;
          }
          if (peek() == '[') {
            ++pos_;
            skip_white_space();
            if (!at_end() && peek() == ']') {
              ++pos_;
              want = Want::after_value;
            } else {
              open.push_back(']');
            }
            continue;
          }
          if (auto f = scalar()) return f;
          want = Want::after_value;
          continue;
        case Want::first_key:
          if (!at_end() && peek() == '}') {
            ++pos_;
            open.pop_back();
            want = Want::after_value;
            continue;
          }
          [[fallthrough]];
        case Want::key:
          if (at_end() || peek() != '"')
            return fault(want == Want::first_key ? "expected a string key or '}'" : "expected a string key");
          if (auto f = string()) return f;
          skip_white_space();
          if (at_end() || peek() != ':') return fault("expected ':'");
          ++pos_;
          want = Want::value;
          continue;
        case Want::after_value:
          if (open.empty()) {
            if (!at_end()) return fault("expected end of input");
            return std::nullopt;
          }
          if (!at_end() && peek() == ',') {
            ++pos_;
            want = open.back() == '}' ? Want::key : Want::value;
            continue;
          }
          if (!at_end() && peek() == open.back()) {
            ++pos_;
            open.pop_back();
            continue;
          }
          return fault(open.back() == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
      }
    }
  }

 private:
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }
  Fault fault(std::string expected) const { return Fault{pos_, std::move(expected)}; }

  void skip_white_space() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  static bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  std::optional<Fault> scalar() {
    const char c = peek();
    if (c == '"') return string();
    if (c == '-' || is_digit(c)) return number();
    for (std::string_view word : {"true", "false", "null"}) {
      if (c == word[0]) return literal(word);
    }
    return fault("expected a value");
  }

  std::optional<Fault> literal(std::string_view word) {
    for (char c : word) {
      if (at_end() || peek() != c) return fault("expected '" + std::string(word) + "'");
      ++pos_;
    }
    return std::nullopt;
  }

  std::optional<Fault> digits() {
    if (at_end() || !is_digit(peek())) return fault("expected a digit");
    while (!at_end() && is_digit(peek())) ++pos_;
    return std::nullopt;
  }

  std::optional<Fault> number() {
    if (peek() == '-') ++pos_;
    if (!at_end() && peek() == '0') {
      ++pos_;
    } else if (auto f = digits()) {
      return f;
    }
    if (!at_end() && peek() == '.') {
      ++pos_;
      if (auto f = digits()) return f;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (auto f = digits()) return f;
    }
    return std::nullopt;
  }

  // Any \uXXXX escape is well-formed, paired surrogate or not: the grammar asks only for four
  // hex digits, and the page's own JSON.stringify writes an unpaired one when a text was cut
  // inside a surrogate pair.
  std::optional<Fault> string() {
    ++pos_;  // the opening quote
    for (;;) {
      // Plain printable ASCII is the bulk of a library; pass it without further checks.
      while (!at_end()) {
        const auto byte = static_cast<unsigned char>(peek());
        if (byte < 0x20 || byte >= 0x80 || byte == '"' || byte == '\\') break;
        ++pos_;
      }
      if (at_end()) return fault("expected '\"'");
      const auto byte = static_cast<unsigned char>(peek());
      if (byte == '"') {
        ++pos_;
        return std::nullopt;
      }
      if (byte == '\\') {
        ++pos_;
        if (at_end()) return fault("expected an escape character");
        const char e = peek();
        if (e == 'u') {
          ++pos_;
          for (int i = 0; i < 4; ++i, ++pos_) {
            if (at_end() || !is_hex(peek())) return fault("expected a hex digit");
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
          ++pos_;
        } else {
          return fault("expected an escape character");
        }
        continue;
      }
      if (byte < 0x20) return fault("expected an escaped control character");
      const std::size_t length = utf8_sequence_length(s_.substr(pos_));
      if (length == 0) return fault("expected UTF-8 text");
      pos_ += length;
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

namespace detail {

bool fast_accepts(std::string_view text) {
  simdjson::padded_string copy(text);
  return simd_accepts_padded(copy);
}

std::optional<std::string> describe_fault(std::string_view text) {
  if (auto fault = Reader(text).run()) return describe(text, *fault);
  return std::nullopt;
}

}  // namespace detail

std::optional<std::string> json_fault_padded(std::string_view text) {
  if (simd_accepts_padded(text)) return std::nullopt;
  return detail::describe_fault(text);
}

std::optional<std::string> json_fault(std::string_view text) {
  if (detail::fast_accepts(text)) return std::nullopt;
  return detail::describe_fault(text);
}

}  // namespace murmuro::library
