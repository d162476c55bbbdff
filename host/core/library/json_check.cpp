#include "core/library/json_check.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/platform/text_check.hpp"
#include "core/utf8.hpp"

namespace murmuro::library {

namespace {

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
  return fault.expected + " but found " + describe_found(text, fault.offset) + " at line " + std::to_string(line) +
         " column " + std::to_string(column);
}

// kUtf8KnownGood: the whole text is known to be well-formed UTF-8, so bytes above 0x7F inside
// strings need no decoding. A template parameter, as it is tested in the innermost loop.
template <bool kUtf8KnownGood>
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  /// After a successful run: whether the text is an object whose "items" member (the last one,
  /// as a JSON reader keeps it) is an array.
  bool library_shape() const { return top_is_object_ && items_is_array_; }

  std::optional<Fault> run() {
    skip_white_space();
    first_value_ = pos_;
    // Containers are tracked on an explicit stack, so nesting depth is bounded only by memory.
    std::vector<char> open;
    enum class Want { value, first_key, key, after_value } want = Want::value;
    for (;;) {
      skip_white_space();
      switch (want) {
        case Want::value:
          if (at_end()) return fault("expected a value");
          if (pos_ == first_value_) top_is_object_ = peek() == '{';
          if (value_of_items_) {
            items_is_array_ = peek() == '[';
            value_of_items_ = false;
          }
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
          {
            const std::size_t key_start = pos_;
            if (auto f = string()) return f;
            // Only the top object's keys matter to the shape; their text is compared once read.
            if (open.size() == 1) value_of_items_ = key_is_items(s_.substr(key_start + 1, pos_ - key_start - 2));
          }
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
  static bool is_simple_escape(char c) {
    switch (c) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return true;
      default:
        return false;
    }
  }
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

  std::optional<Fault> string() {
    ++pos_;  // the opening quote
    for (;;) {
      pos_ = skip_plain_text(pos_);
      if (at_end()) return fault("expected '\"'");
      const auto byte = static_cast<unsigned char>(peek());
      if (byte == '"') {
        ++pos_;
        return std::nullopt;
      }
      if (byte == '\\') {
        // skip_plain_text passes every well-formed escape, so this one is faulty.
        ++pos_;
        if (at_end() || peek() != 'u') return fault("expected an escape character");
        for (++pos_; !at_end() && is_hex(peek()); ++pos_) {
        }
        return fault("expected a hex digit");
      }
      if (byte < 0x20) return fault("expected an escaped control character");
      const std::size_t length = utf8_sequence_length(s_.substr(pos_));
      if (length == 0) return fault("expected UTF-8 text");
      pos_ += length;
    }
  }

  // The length of the well-formed escape at `i` (a backslash there), or 0. Any \uXXXX escape is
  // well-formed, paired surrogate or not: the grammar asks only for four hex digits, and the
  // page's own JSON.stringify writes an unpaired one when a text was cut inside a surrogate pair.
  std::size_t escape_length(std::size_t i) const {
    if (i + 1 >= s_.size()) return 0;
    const char e = s_[i + 1];
    if (e == 'n' || e == '"' || e == '\\') return 2;  // by far the most frequent in Markdown text
    if (is_simple_escape(e)) return 2;
    if (e != 'u' || i + 5 >= s_.size()) return 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      if (!is_hex(s_[k])) return 0;
    }
    return 6;
  }

  bool ends_plain_text(unsigned char byte) const {
    return byte < 0x20 || byte == '"' || byte == '\\' || (!kUtf8KnownGood && byte >= 0x80);
  }

  // Passes plain string text and well-formed escapes from `i` on, and answers the index of the
  // first byte that needs a closer look: a quote, a control character, a faulty escape, the end,
  // or (while UTF-8 is unchecked) a byte above 0x7F. Message texts are the bulk of a library, so
  // this loop sets the speed of the whole check: it marks the bytes of interest 32 at a time
  // where the processor allows, and steps over escapes without leaving the block.
  std::size_t skip_plain_text(std::size_t i) const {
    const char* p = s_.data();
    const std::size_t n = s_.size();
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    const auto marks = [&](std::size_t at) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                        _mm_cmpeq_epi8(_mm_min_epu8(x, last_control), x));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
      if (!kUtf8KnownGood) mask |= static_cast<unsigned>(_mm_movemask_epi8(x));
      return mask;
    };
    while (i + 32 <= n) {
      unsigned mask = marks(i) | (marks(i + 16) << 16);
      std::size_t next = i + 32;
      while (mask != 0) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
        const std::size_t length = p[at] == '\\' ? escape_length(at) : 0;
        if (length == 0) return at;
        const std::size_t past = at + length - i;
        if (past >= 32) {
          next = at + length;
          break;
        }
        mask &= ~0u << past;
      }
      i = next;
    }
#endif
    while (i < n) {
      const auto byte = static_cast<unsigned char>(p[i]);
      if (!ends_plain_text(byte)) {
        ++i;
        continue;
      }
      const std::size_t length = byte == '\\' ? escape_length(i) : 0;
      if (length == 0) return i;
      i += length;
    }
    return i;
  }

  // True when a key's text between its quotes reads "items", escapes decoded (a hand-edited
  // file may write a letter as \u0069).
  static bool key_is_items(std::string_view raw) {
    constexpr std::string_view kItems = "items";
    if (raw.find('\\') == std::string_view::npos) return raw == kItems;
    std::string decoded;
    for (std::size_t i = 0; i < raw.size() && decoded.size() <= kItems.size(); ++i) {
      if (raw[i] != '\\') {
        decoded += raw[i];
      } else if (i + 5 < raw.size() && raw[i + 1] == 'u') {
        const unsigned long code = std::strtoul(std::string(raw.substr(i + 2, 4)).c_str(), nullptr, 16);
        decoded += code < 0x80 ? static_cast<char>(code) : '?';
        i += 5;
      } else {
        return false;  // any other escape is no letter of "items"
      }
    }
    return decoded == kItems;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t first_value_ = 0;
  bool top_is_object_ = false;
  bool value_of_items_ = false;
  bool items_is_array_ = false;
};

}  // namespace

JsonCheck check_json(std::string_view text) {
  // One vectorised pass proves the whole text well-formed UTF-8, so the reader can then pass
  // multi-byte characters inside strings without decoding them. A text that fails it is read
  // with a check of every sequence, which finds the first fault in reading order.
  JsonCheck result;
  const auto run = [&](auto reader) {
    if (auto fault = reader.run()) {
      result.fault = describe(text, *fault);
    } else {
      result.library_shape = reader.library_shape();
    }
  };
  if (platform::valid_utf8(text)) {
    run(Reader<true>(text));
  } else {
    run(Reader<false>(text));
  }
  return result;
}

std::optional<std::string> json_fault(std::string_view text) { return check_json(text).fault; }

}  // namespace murmuro::library
