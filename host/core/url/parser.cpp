// The URL Standard's basic URL parser: a state machine over the input's UTF-8 bytes. Every
// percent-encode set holds all non-ASCII code points, and every character the states test for
// is ASCII, so walking bytes gives the same result as walking code points.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/url/host.hpp"
#include "core/url/percent.hpp"
#include "core/url/url.hpp"
#include "core/utf8.hpp"

namespace murmuro::url {
namespace {

using detail::EncodeSet;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;
using detail::percent_encode_append;

// Lies outside 0 to 255, the range at() gives for real bytes, so a 0xFF byte cannot be taken for
// the end.
constexpr int kEof = -1;

constexpr std::string_view kNoBase = "relative URL without a base";
constexpr std::string_view kOpaqueBase = "relative URL with an opaque base";
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kInvalidPort = "invalid port number";

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// The special schemes and their default ports (0 for none).
struct SpecialScheme {
  std::string_view name;
  int default_port;
};
constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", 0}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// The drive letter has to be a whole segment: "C:", "C|/x" and "C:?q" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Folds the case of `a` alone, so `b` must already be lower case, as the literals below are.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (detail::ascii_lower(a[i]) != b[i]) return false;
  }
  return true;
}
// Path segments are tested without being decoded first, so the "%2e" spellings have to match here
// and in is_double_dot: "/a/%2E%2e/b" then becomes "/b", just as "/a/../b" does.
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Strips leading and trailing C0 controls and spaces, and drops every tab and newline.
std::string clean_input(std::string_view input) {
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    char c = input[i];
    // Tabs and newlines go even from the middle of a word, before the first state runs, so no
    // state has to allow for them.
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return replace_invalid_utf8(out);
}

}  // namespace

// Stands outside the unnamed namespace because Url befriends murmuro::url::Parser; inside it this
// would be a different class, without access to Url's private fields.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(clean_input(input)), base_(base) {}

  Result<Url> run();

 private:
  std::string input_;
  const Url* base_;
  Url url_;
  const SpecialScheme* special_ = nullptr;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Signed because it drops to -1 when a state puts back the first byte or restarts the input.
  std::ptrdiff_t pointer_ = 0;

  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : kEof;
  }
  // The input after the current code point.
  std::string_view remaining() const {
    auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  std::string_view rest_from_pointer() const {
    auto p = static_cast<std::size_t>(pointer_);
    return p < input_.size() ? std::string_view(input_).substr(p) : std::string_view();
  }
  bool special() const { return special_ != nullptr; }
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }
  // EOF, "/", "?", "#", and "\" for special schemes: the characters that end an authority.
  bool ends_authority(int c) const { return c == kEof || c == '?' || c == '#' || is_slash(c); }

  // Keeps special_ in step with the scheme. Assigning scheme_ directly would leave special() and
  // is_slash() answering for the old one.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = find_special(url_.scheme_);
  }
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }
  /// A relative or file address that names no path of its own keeps the base's path and query;
  /// `c` then starts a new query, a fragment, or a path that replaces the base's last segment.
  /// Answers false when `c` is the end or the query or fragment was started, true when the caller
  /// goes on to the path with `c` put back (the query already dropped).
  bool keep_base_path_and_query(int c, State& state) {
    url_.path_ = base_->path_;
    url_.query_ = base_->query_;
    if (start_query_or_fragment(c, state) || c == kEof) return false;
    url_.query_.reset();
    return true;
  }
  /// "?" starts an empty query and "#" an empty fragment, in their states; false for any other `c`.
  bool start_query_or_fragment(int c, State& state) {
    if (c == '?') {
      url_.query_ = std::string();
      state = State::kQuery;
    } else if (c == '#') {
      url_.fragment_ = std::string();
      state = State::kFragment;
    } else {
      return false;
    }
    return true;
  }
  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }
  void append_userinfo();
};

// Runs at each "@", so buffer_ is one stretch of the credentials and password_token_seen_ has to
// outlast the call. The first ":" is dropped as the separator and later ones are encoded: "u:p:q@"
// gives username "u" and password "p%3Aq".
void Parser::append_userinfo() {
  for (std::size_t i = 0; i < buffer_.size(); ++i) {
    if (buffer_[i] == ':' && !password_token_seen_) {
      password_token_seen_ = true;
      continue;
    }
    std::string& target = password_token_seen_ ? url_.password_ : url_.username_;
    percent_encode_append(target, std::string_view(buffer_).substr(i, 1), EncodeSet::kUserinfo);
  }
}

// Good for one call per Parser: pointer_, buffer_ and the flags are not reset at the start, and
// url_ is moved out at the end.
Result<Url> Parser::run() {
  State state = State::kSchemeStart;
  // The standard's "set state to `next` and decrease pointer by 1": `next` reads the same
  // character again.
  auto reconsume_in = [&](State next) {
    state = next;
    --pointer_;
  };
  // The increment follows every state, so a state that skips an extra byte adds one itself and a
  // state that hands its byte on subtracts one. In "foo:/bar" kScheme leaves pointer_ at 4, and
  // kPathOrAuthority then reads index 5, the "b".
  for (;; ++pointer_) {
    const int c = at(pointer_);
    switch (state) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer_ += detail::ascii_lower(static_cast<char>(c));
          state = State::kScheme;
        } else {
          reconsume_in(State::kNoScheme);
        }
        break;

      case State::kScheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += detail::ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          set_scheme(std::move(buffer_));
          // A moved-from string has an unspecified value, so it is emptied before the next state
          // appends to it.
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state = State::kFile;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            // With an http base "http:x" is relative to that base; with a base of another scheme,
            // or none, "x" becomes the host.
            state = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state = State::kPathOrAuthority;
            ++pointer_;
          } else {
            url_.opaque_path_ = true;
            // kOpaquePath appends to path_.front(), so this one empty entry has to exist first.
            url_.path_.assign(1, std::string());
            state = State::kOpaquePath;
          }
        } else {
          // Not a scheme after all: start again without one.
          buffer_.clear();
          state = State::kNoScheme;
          // The loop's increment makes this 0, so "a/b", which could have been a scheme up to the
          // "/", is read again from its first byte.
          pointer_ = -1;
        }
        break;

      case State::kNoScheme:
        if (base_ == nullptr) return Error{std::string(kNoBase)};
        // An opaque path has no segments to resolve against, so a base such as "mailto:x" accepts
        // "#f", giving "mailto:x#f", and fails for other input, the empty string included.
        if (base_->opaque_path_ && c != '#') return Error{std::string(kOpaqueBase)};
        if (base_->opaque_path_) {
          set_scheme(base_->scheme_);
          url_.path_ = base_->path_;
          url_.opaque_path_ = true;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state = State::kFragment;
        } else {
          reconsume_in(base_->scheme_ == "file" ? State::kFile : State::kRelative);
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          reconsume_in(State::kRelative);
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          reconsume_in(State::kPath);
        }
        break;

      case State::kRelative:
        // base_ is not null here: kNoScheme has already rejected a null base, and
        // kSpecialRelativeOrAuthority is chosen only with one. The scheme has to be set before
        // is_slash(c), which counts "\" as a slash for special schemes alone.
        set_scheme(base_->scheme_);
        if (is_slash(c)) {
          state = State::kRelativeSlash;
        } else {
          copy_authority_from_base();
          if (keep_base_path_and_query(c, state)) {
            shorten_path();
            reconsume_in(State::kPath);
          }
        }
        break;

      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // path_ stays empty, so "/x" replaces the base's whole path while keeping its host, port
          // and credentials.
          copy_authority_from_base();
          reconsume_in(State::kPath);
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          reconsume_in(State::kAuthority);
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // Only the last "@" ends the credentials; earlier ones belong to them.
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          append_userinfo();
          buffer_.clear();
        } else if (ends_authority(c)) {
          if (at_sign_seen_ && buffer_.empty()) return Error{std::string(kEmptyHost)};
          pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state = State::kHost;
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::kHost:
        // Colons within "[::1]" belong to the address; in "[::1]:80" just the one after "]" starts
        // the port.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return Error{std::string(kEmptyHost)};
          auto host = detail::parse_host(buffer_, !special());
          if (!host.ok()) return Error{host.error()};
          url_.host_ = std::move(host.value());
          buffer_.clear();
          state = State::kPort;
        } else if (ends_authority(c)) {
          --pointer_;
          if (special() && buffer_.empty()) return Error{std::string(kEmptyHost)};
          if (buffer_.empty()) {
            url_.host_ = std::string();
          } else {
            auto host = detail::parse_host(buffer_, !special());
            if (!host.ok()) return Error{host.error()};
            url_.host_ = std::move(host.value());
          }
          buffer_.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::kPort:
        if (is_ascii_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (ends_authority(c)) {
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked after each digit, so the value stays below 655360 and a long run of digits
              // cannot overflow; leading zeros do no harm.
              if (port > 65535) return Error{std::string(kInvalidPort)};
            }
            if (special_ != nullptr && static_cast<int>(port) == special_->default_port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer_.clear();
          }
          reconsume_in(State::kPathStart);
        } else {
          return Error{std::string(kInvalidPort)};
        }
        break;

      case State::kFile:
        set_scheme("file");
        url_.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          if (keep_base_path_and_query(c, state)) {
            if (!starts_with_windows_drive_letter(rest_from_pointer())) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            reconsume_in(State::kPath);
          }
        } else {
          reconsume_in(State::kPath);
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          reconsume_in(State::kPath);
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (is_windows_drive_letter(buffer_)) {
            // "file://C:/" names a drive, not a host; the buffer becomes the first segment.
            state = State::kPath;
          } else if (buffer_.empty()) {
            url_.host_ = std::string();
            state = State::kPathStart;
          } else {
            auto host = detail::parse_host(buffer_, false);
            if (!host.ok()) return Error{host.error()};
            url_.host_ = host.value() == "localhost" ? std::string() : std::move(host.value());
            buffer_.clear();
            state = State::kPathStart;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        if (special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --pointer_;
        } else if (!start_query_or_fragment(c, state) && c != kEof) {
          state = State::kPath;
          if (c != '/') --pointer_;
        }
        break;

      case State::kPath:
        if (c == kEof || is_slash(c) || c == '?' || c == '#') {
          const bool slash = is_slash(c);
          if (is_double_dot(buffer_)) {
            shorten_path();
            // A dot segment that ends the path leaves an empty segment behind, which keeps the
            // trailing slash: "/a/b/.." gives "/a/". Before a slash none is added, since another
            // segment follows.
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot(buffer_)) {
            if (!slash) url_.path_.emplace_back();
          } else {
            // Rewrites "C|" to "C:" in the first segment, the form that shorten_path() and the
            // base checks in kFileSlash look for.
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path_.push_back(std::move(buffer_));
          }
          buffer_.clear();
          start_query_or_fragment(c, state);
        } else {
          char ch = static_cast<char>(c);
          percent_encode_append(buffer_, std::string_view(&ch, 1), EncodeSet::kPath);
        }
        break;

      case State::kOpaquePath: {
        std::string& path = url_.path_.front();
        if (start_query_or_fragment(c, state)) break;
        if (c == ' ') {
          // A space right before the query or fragment is encoded, so that it survives a
          // later removal of that query or fragment instead of becoming trailing space.
          auto rest = remaining();
          // Just the last space of a run is encoded: two spaces before "#" become " %20".
          path += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
        } else if (c != kEof) {
          char ch = static_cast<char>(c);
          percent_encode_append(path, std::string_view(&ch, 1), EncodeSet::kC0Control);
        }
        break;
      }

      case State::kQuery:
        if (c == '#' || c == kEof) {
          // Special schemes also encode the apostrophe, so "?it's" becomes "?it%27s" for http and
          // stays as it is for "foo".
          percent_encode_append(*url_.query_, buffer_, special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state = State::kFragment;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::kFragment:
        if (c != kEof) {
          char ch = static_cast<char>(c);
          percent_encode_append(*url_.fragment_, std::string_view(&ch, 1), EncodeSet::kFragment);
        }
        break;
    }
    // A state may step back from the end (to let the next state see it), so the walk ends only
    // when the pointer itself stands at the end after a state has run.
    if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
  }
  return std::move(url_);
}

// `base` has to outlive just this call, as the parts taken from it are copied into the new Url.
Result<Url> parse_url(std::string_view input, const Url* base) { return Parser(input, base).run(); }

}  // namespace murmuro::url
