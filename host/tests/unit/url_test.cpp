// The URL parser's behaviour where the host's policies depend on it: which scheme and host an
// address really names, and the exact failure texts the page sees.
#include <gtest/gtest.h>

#include <string>

#include "core/url/url.hpp"

namespace {

using murmuro::url::domain_to_ascii;
using murmuro::url::parse_url;

// One address and the parts the parser must find in it. The input is a C string, so a row cannot
// contain a NUL byte.
struct HostCase {
  const char* name;
  const char* input;
  const char* scheme;
  const char* host;  // serialised host, port excluded
  // The complete address as written back after normalisation: default port dropped, dot segments
  // resolved, backslashes turned into slashes, and an "@" inside the credentials escaped as %40.
  const char* href;
};

// Addresses built to look like one site while naming another, and the spellings that must
// still name the site itself.
const HostCase kHostCases[] = {
    {"suffix_of_other_domain", "https://chatgpt.com.evil.com/", "https", "chatgpt.com.evil.com",
     "https://chatgpt.com.evil.com/"},
    {"backslash_ends_authority", "https://evil.com\\@chatgpt.com", "https", "evil.com",
     "https://evil.com/@chatgpt.com"},
    {"credentials_before_host", "https://chatgpt.com@evil.com/", "https", "evil.com", "https://chatgpt.com@evil.com/"},
    {"last_at_sign_wins", "https://a@chatgpt.com@evil.com/", "https", "evil.com", "https://a%40chatgpt.com@evil.com/"},
    {"fragment_hides_at_sign", "https://chatgpt.com#@evil.com", "https", "chatgpt.com",
     "https://chatgpt.com/#@evil.com"},
    {"query_hides_at_sign", "https://chatgpt.com?@evil.com", "https", "chatgpt.com", "https://chatgpt.com/?@evil.com"},
    {"percent_encoded_dot", "https://chatgpt.com%2eevil.com/", "https", "chatgpt.com.evil.com",
     "https://chatgpt.com.evil.com/"},
    {"backslashes_as_slashes", "https:\\\\chatgpt.com\\c\\d", "https", "chatgpt.com", "https://chatgpt.com/c/d"},
    {"missing_slashes", "https:chatgpt.com/c", "https", "chatgpt.com", "https://chatgpt.com/c"},
    {"tabs_and_newlines_dropped", " \thttps://chat\tgpt.co\nm/c\r\n ", "https", "chatgpt.com", "https://chatgpt.com/c"},
    {"upper_case_scheme_and_host", "HTTPS://ChatGPT.COM/C", "https", "chatgpt.com", "https://chatgpt.com/C"},
    {"fullwidth_letters", "https://\xEF\xBD\x83hatgpt.com/", "https", "chatgpt.com", "https://chatgpt.com/"},
    {"idn_to_punycode",
     "https://b\xC3\xBC"
     "cher.de/",
     "https", "xn--bcher-kva.de", "https://xn--bcher-kva.de/"},
    {"default_port_dropped", "https://claude.ai:443/new", "https", "claude.ai", "https://claude.ai/new"},
    {"other_port_kept", "https://claude.ai:8443/", "https", "claude.ai", "https://claude.ai:8443/"},
    {"ipv4_hex_and_short", "http://0x7f.1/", "http", "127.0.0.1", "http://127.0.0.1/"},
    {"ipv4_single_number", "http://2130706433/", "http", "127.0.0.1", "http://127.0.0.1/"},
    {"ipv4_octal", "http://0177.0.0.01/", "http", "127.0.0.1", "http://127.0.0.1/"},
    {"ipv6_compressed", "http://[0:0:0:0:0:0:0:1]:80/", "http", "[::1]", "http://[::1]/"},
    {"ipv6_embedded_ipv4", "http://[::ffff:192.168.0.1]/", "http", "[::ffff:c0a8:1]", "http://[::ffff:c0a8:1]/"},
    {"dot_segments_resolved", "https://gemini.google.com/a/./b/../../app", "https", "gemini.google.com",
     "https://gemini.google.com/app"},
    {"invalid_utf8_replaced", "https://a.com/\xFF", "https", "a.com", "https://a.com/%EF%BF%BD"},
    {"opaque_path_has_no_host", "javascript:alert(1)//chatgpt.com", "javascript", "",
     "javascript:alert(1)//chatgpt.com"},
    {"file_drive_letter", "file:///C|/x", "file", "", "file:///C:/x"},
};

// The IPv4 rows all spell 127.0.0.1. In 0x7f.1 the first part is 127 and the last part fills the
// remaining three bytes; 2130706433 is 127 * 16777216 + 1. In the IPv6 row with an embedded IPv4
// address, 192.168 becomes c0a8 and 0.1 becomes 1.
class UrlHostTest : public testing::TestWithParam<HostCase> {};

TEST_P(UrlHostTest, NamesTheRightSchemeAndHost) {
  const auto& c = GetParam();
  auto url = parse_url(c.input);
  // ASSERT leaves the test here on failure, so value() below is never called on a failed result;
  // error() is evaluated only when the parse did fail.
  ASSERT_TRUE(url.ok()) << url.error();
  EXPECT_EQ(url.value().scheme(), c.scheme);
  EXPECT_EQ(url.value().host_serialized(), c.host);
  EXPECT_EQ(url.value().href(), c.href);
  // What the serialisation says must be what a second parse finds.
  auto again = parse_url(url.value().href());
  // If the written form parsed differently from the input, a check made on one and a page load
  // made from the other could disagree about the host. The second parse must therefore succeed and
  // reproduce the same text.
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value().href(), c.href);
}

INSTANTIATE_TEST_SUITE_P(Url, UrlHostTest, testing::ValuesIn(kHostCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An address that must be refused, with the exact message expected.
struct ErrorCase {
  const char* name;
  const char* input;
  const char* error;
};

// Several rows sit right at a limit: port 65536 is one above the largest, and 256 is one above
// what the last of four IPv4 parts can hold. A last label that reads as a number, such as 0x,
// makes the entire host an IPv4 address, so it fails as one instead of passing as a domain. The
// label xn--abc- decodes to plain "abc", which needed no encoding and is refused.
const ErrorCase kErrorCases[] = {
    {"single_word", "chatgpt", "relative URL without a base"},
    {"path_only", "/c/123", "relative URL without a base"},
    {"empty_input", "", "relative URL without a base"},
    {"no_host", "https://", "empty host"},
    {"credentials_without_host", "https://user:pw@/", "empty host"},
    {"port_without_host", "https://:443/", "empty host"},
    {"port_too_big", "https://chatgpt.com:65536/", "invalid port number"},
    {"port_not_digits", "https://chatgpt.com:443.evil.com/", "invalid port number"},
    {"space_in_host", "https://chat gpt.com/", "invalid domain character"},
    {"percent_encoded_space_in_host", "https://chat%20gpt.com/", "invalid domain character"},
    {"forbidden_in_opaque_host", "sc://a<b/", "invalid domain character"},
    {"bad_punycode_with_unicode", "https://xn--a.\xC3\x9F/", "invalid international domain name"},
    // An ASCII host is not exempt: its "xn--" labels must decode, to something beyond ASCII.
    {"punycode_label_decoding_to_nothing", "https://xn--/", "invalid international domain name"},
    {"punycode_label_not_valid", "https://xn--a.com/", "invalid international domain name"},
    {"punycode_label_in_capitals", "https://XN--A.com/", "invalid international domain name"},
    {"punycode_label_decoding_to_ascii", "https://xn--abc-.com/", "invalid international domain name"},
    // A label of Arabic-Indic digits alone breaks the Bidi rule (its first character must be of
    // class L, R or AL), which the URL Standard's ToASCII checks.
    {"arabic_indic_digits_only", "https://\xD9\xA1\xD9\xA2.com/", "invalid international domain name"},
    {"joiner_between_letters",
     "https://a\xE2\x80\x8D"
     "b.com/",
     "invalid international domain name"},
    {"ipv4_part_too_big", "http://1.2.3.256/", "invalid IPv4 address"},
    {"ipv4_too_many_parts", "http://1.2.3.4.5/", "invalid IPv4 address"},
    {"number_last_label", "http://example.0x/", "invalid IPv4 address"},
    {"ipv6_unclosed", "http://[::1/", "invalid IPv6 address"},
    {"ipv6_two_compressions", "http://[1::2::3]/", "invalid IPv6 address"},
};

class UrlErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(UrlErrorTest, FailsWithItsText) {
  const auto& c = GetParam();
  auto url = parse_url(c.input);
  // The streamed href is built only when the assertion fails, which is when the parse succeeded
  // and a value exists.
  ASSERT_FALSE(url.ok()) << "parsed as " << url.value().href();
  EXPECT_EQ(url.error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Url, UrlErrorTest, testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UrlRelative, ResolvesAgainstBaseAndRefusesOpaqueBase) {
  auto base = parse_url("https://chatgpt.com/c/abc?x=1#top");
  ASSERT_TRUE(base.ok());
  // The last path segment "abc" is replaced by "def", and the base's query and fragment are
  // dropped with it.
  auto sibling = parse_url("def", &base.value());
  ASSERT_TRUE(sibling.ok());
  EXPECT_EQ(sibling.value().href(), "https://chatgpt.com/c/def");
  // Two leading slashes replace the host and path, leaving only the scheme to come from the base.
  auto other_host = parse_url("//claude.ai/new", &base.value());
  ASSERT_TRUE(other_host.ok());
  EXPECT_EQ(other_host.value().host_serialized(), "claude.ai");

  // A mailto address has an opaque path with no segments to resolve against, so a relative path is
  // refused. A bare fragment is the exception, since it is just attached to the base.
  auto mail = parse_url("mailto:someone@example.com");
  ASSERT_TRUE(mail.ok());
  EXPECT_EQ(parse_url("x", &mail.value()).error(), "relative URL with an opaque base");
  EXPECT_EQ(parse_url("#x", &mail.value()).value().href(), "mailto:someone@example.com#x");
}

// A default port is left out of the origin and another port is kept. A blob address takes the
// origin of the https address inside it, but an ftp one inside gives the opaque origin, written
// "null", as do file and about addresses.
TEST(UrlOrigin, TupleOpaqueAndBlobOrigins) {
  const struct {
    const char* input;
    const char* origin;
  } cases[] = {
      {"https://chatgpt.com:443/c", "https://chatgpt.com"},
      {"https://chatgpt.com:8443/c", "https://chatgpt.com:8443"},
      {"blob:https://claude.ai/5f0e", "https://claude.ai"},
      {"blob:ftp://host/x", "null"},
      {"file:///tmp/x", "null"},
      {"about:blank", "null"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    ASSERT_TRUE(url.ok()) << c.input;
    EXPECT_EQ(url.value().origin(), c.origin) << c.input;
  }
}

// An underscore passes by default and is refused once the second argument is true. A space is
// refused even without it.
TEST(UrlDomainToAscii, StrictModeAddsTheHostNameRules) {
  EXPECT_EQ(domain_to_ascii("A_B.example").value(), "a_b.example");
  EXPECT_FALSE(domain_to_ascii("a_b.example", true).ok());
  // The literal is split after \x9C because a hex escape takes in every hex digit that follows,
  // and the "C" of "CHER" is one. The capital letter is folded to lower case before encoding,
  // giving the same label as the lower-case spelling.
  EXPECT_EQ(domain_to_ascii("B\xC3\x9C"
                            "CHER.de",
                            true)
                .value(),
            "xn--bcher-kva.de");
  EXPECT_EQ(domain_to_ascii("a b").error(), "invalid domain character");
}

}  // namespace
