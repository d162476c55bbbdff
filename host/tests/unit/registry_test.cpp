/*
 * Pins down how a host name is mapped to one of the known services. One table feeds whole hosts to
 * service_of_host and expects an identifier or nothing, and a second feeds host_matches single
 * host and entry pairs, so a broken boundary rule shows up apart from a wrong registry entry. The
 * last test covers the identifiers themselves and the home address looked up by them. The tables
 * expect letter case to be ignored in the service lookup, but to count in host_matches and in
 * identifiers.
 */
#include <gtest/gtest.h>

#include "core/registry.hpp"

namespace murmuro {
namespace {

struct HostCase {
  const char* name;
  const char* host;
  // Holds std::nullopt when no service owns the host. That differs from an optional holding an
  // empty string, so a lookup answering "" would fail these rows.
  std::optional<std::string_view> service;
};

class ServiceOfHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(ServiceOfHost, FindsTheOwningService) { EXPECT_EQ(service_of_host(GetParam().host), GetParam().service); }

// The lambda turns each row's name into the test's suffix, so names must be unique and made of
// letters, digits and underscores only. Parent and child hosts are listed separately because
// ownership differs by service: some own a whole company domain, others a single host beneath a
// shared one.
INSTANTIATE_TEST_SUITE_P(Registry, ServiceOfHost,
                         ::testing::Values(HostCase{"own_host", "claude.ai", "claude"},
                                           HostCase{"upper_case", "CLAUDE.AI", "claude"},
                                           HostCase{"mixed_case", "ChatGPT.Com", "chatgpt"},
                                           HostCase{"earlier_chat_host", "chat.openai.com", "chatgpt"},
                                           HostCase{"company_subdomain", "auth.openai.com", "chatgpt"},
                                           HostCase{"deep_company_subdomain", "a.b.anthropic.com", "claude"},
                                           HostCase{"no_dot_boundary", "notclaude.ai", std::nullopt},
                                           HostCase{"suffix_without_dot", "evilchatgpt.com", std::nullopt},
                                           HostCase{"entry_as_prefix", "claude.ai.evil.com", std::nullopt},
                                           HostCase{"www_perplexity", "www.perplexity.ai", "perplexity"},
                                           HostCase{"bare_perplexity", "perplexity.ai", "perplexity"},
                                           HostCase{"deepseek_chat_host", "chat.deepseek.com", "deepseek"},
                                           HostCase{"deepseek_company", "platform.deepseek.com", "deepseek"},
                                           HostCase{"gemini_only_its_host", "google.com", std::nullopt},
                                           HostCase{"other_google_host", "accounts.google.com", std::nullopt},
                                           HostCase{"xai_company", "accounts.x.ai", "grok"},
                                           HostCase{"copilot_cloud", "m365.cloud.microsoft", "copilot"},
                                           HostCase{"copilot_parent_is_not_own", "cloud.microsoft", std::nullopt},
                                           HostCase{"copilot_short_www", "www.copilot.com", "copilot"},
                                           HostCase{"empty", "", std::nullopt},
                                           HostCase{"trailing_dot", "claude.ai.", std::nullopt},
                                           HostCase{"non_ascii_letters_kept", "CLAUD\xC3\x89.AI", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MatchCase {
  const char* name;
  const char* host;
  const char* entry;
  bool matches;
};

class HostMatches : public ::testing::TestWithParam<MatchCase> {};

// A longer host matches only if the character just before the entry is a dot. With the entry x.ai,
// the host max.ai ends in the same four characters but has an "a" in front, so it fails; a lone
// leading dot is enough to pass, even with no label before it.
TEST_P(HostMatches, NeedsEqualityOrADotBoundary) {
  EXPECT_EQ(host_matches(GetParam().host, GetParam().entry), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Registry, HostMatches,
                         ::testing::Values(MatchCase{"equal", "x.ai", "x.ai", true},
                                           MatchCase{"subdomain", "accounts.x.ai", "x.ai", true},
                                           MatchCase{"no_boundary", "max.ai", "x.ai", false},
                                           MatchCase{"only_the_dot", ".x.ai", "x.ai", true},
                                           MatchCase{"shorter_host", "ai", "x.ai", false},
                                           MatchCase{"case_is_the_callers_job", "X.AI", "x.ai", false},
                                           MatchCase{"empty_host", "", "x.ai", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Identifiers are compared as exact text: capitals, a leading or trailing space, or a prefix make
// them unknown.
TEST(Registry, KnowsExactlyTheSevenIdentifiers) {
  for (const char* id : {"chatgpt", "claude", "gemini", "grok", "perplexity", "deepseek", "copilot"}) {
    EXPECT_TRUE(is_known_ai(id)) << id;
  }
  for (const char* text : {"", "ChatGPT", "claude ", " claude", "ai-claude", "openai"}) {
    EXPECT_FALSE(is_known_ai(text)) << '"' << text << '"';
  }
  EXPECT_EQ(home_address_of("claude"), "https://claude.ai/new");
  // An unknown identifier yields an empty address rather than an error, so callers have to test
  // for empty.
  EXPECT_EQ(home_address_of("Claude"), "");
}

}  // namespace
}  // namespace murmuro
