// A WHATWG URL parser: every address the host checks is parsed here, so that the host's idea of
// an address's scheme and host is the same as the web engine's. A crafted address that this
// parser read differently from the engine could pass a policy check and then load elsewhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace murmuro::url {

/// A parsed URL record. Build one with `parse_url`; the getters give the same strings as the
/// web platform's URL object.
class Url {
 public:
  /// The whole serialised address.
  std::string href() const;
  /// The scheme followed by ":".
  std::string protocol() const;
  std::string username() const;
  std::string password() const;
  /// Hostname and, when there is one, ":" and the port.
  std::string host() const;
  std::string hostname() const;
  /// The port as decimal digits, "" when absent or the scheme's default.
  std::string port() const;
  std::string pathname() const;
  /// "?" and the query, "" when the query is null or empty.
  std::string search() const;
  /// "#" and the fragment, "" when the fragment is null or empty.
  std::string hash() const;
  /// The serialised origin: "scheme://host[:port]" for tuple origins, "null" for opaque ones.
  std::string origin() const;

  /// The scheme without ":", in lower case.
  const std::string& scheme() const { return scheme_; }
  /// True when the host is not null (it may still be the empty host, as in "file:///").
  bool has_host() const { return host_.has_value(); }
  /// The serialised host (domain, IPv4, "[IPv6]" or opaque host), "" when null.
  std::string host_serialized() const { return host_.value_or(std::string()); }
  /// The port number, absent when null (a scheme's default port is stored as null).
  std::optional<std::uint16_t> port_number() const { return port_; }
  /// True for ftp, file, http, https, ws and wss.
  bool is_special() const;
  /// True when the path is a single opaque string ("mailto:x", "javascript:...").
  bool has_opaque_path() const { return opaque_path_; }
  bool has_query() const { return query_.has_value(); }
  bool has_fragment() const { return fragment_.has_value(); }

 private:
  friend class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  // Path segments; with an opaque path, exactly one entry holds the whole path.
  std::vector<std::string> path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;

  std::string path_serialized() const;
  bool includes_credentials() const { return !username_.empty() || !password_.empty(); }
};

/// Parses `input` against optional `base`; the error text is one of the fixed failure phrases
/// ("relative URL without a base", "empty host", "invalid port number", ...).
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

/// UTS #46 domain to ASCII as the URL Standard uses it (for toascii.json); error on failure.
/// With `be_strict` the STD3 rules and the DNS length limits apply as well.
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace murmuro::url
