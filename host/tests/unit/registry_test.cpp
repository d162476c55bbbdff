#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/access_policy.hpp"
#include "core/config.hpp"
#include "core/navigation.hpp"
#include "core/registry.hpp"

namespace murmuro {
namespace {

struct HostCase {
  const char* name;
  const char* host;
  std::optional<std::string_view> service;
};

class ServiceOfHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(ServiceOfHost, FindsTheOwningService) { EXPECT_EQ(service_of_host(GetParam().host), GetParam().service); }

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

TEST(Registry, KnowsExactlyTheSevenIdentifiers) {
  for (const char* id : {"chatgpt", "claude", "gemini", "grok", "perplexity", "deepseek", "copilot"}) {
    EXPECT_TRUE(is_known_ai(id)) << id;
  }
  for (const char* text : {"", "ChatGPT", "claude ", " claude", "ai-claude", "openai"}) {
    EXPECT_FALSE(is_known_ai(text)) << '"' << text << '"';
  }
  EXPECT_EQ(home_address_of("claude"), "https://claude.ai/new");
  EXPECT_EQ(home_address_of("Claude"), "");
}

// The registry, the access policy's origins and the sign-in list must agree with the shared
// table of the services' real addresses.
class ServicesTable : public ::testing::Test {
 protected:
  struct Row {
    std::string id, home;
    std::vector<std::string> own_hosts, bridge_hosts;
  };

  static std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, sep);) {
      part.erase(0, part.find_first_not_of(" `"));
      part.erase(part.find_last_not_of(" `") + 1);
      if (!part.empty()) parts.push_back(part);
    }
    return parts;
  }

  void SetUp() override {
    std::ifstream file(std::string(MURMURO_SHARED_DIR) + "/SERVICES.md");
    ASSERT_TRUE(file) << "cannot read SERVICES.md";
    bool sign_in_next = false;
    for (std::string line; std::getline(file, line);) {
      if (sign_in_next) {
        sign_in = split(line, ',');
        sign_in_next = false;
      }
      if (line.starts_with("## Sign-in hosts")) sign_in_next = true;
      if (line.starts_with("- Application identifier:")) identifier = split(line.substr(line.find(':') + 1), '(')[0];
      if (!line.starts_with("| ")) continue;
      auto cells = split(line.substr(1), '|');
      if (cells.size() < 4 || !is_known_ai(cells[0])) continue;
      rows.push_back({cells[0], cells[1], split(cells[2], ','), split(cells[3], ',')});
    }
  }

  std::vector<Row> rows;
  std::vector<std::string> sign_in;
  std::string identifier;
};

TEST_F(ServicesTable, RegistryAgrees) {
  const auto& registry = ai_registry();
  ASSERT_EQ(rows.size(), registry.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(registry[i].id, rows[i].id);
    EXPECT_EQ(registry[i].home, rows[i].home) << rows[i].id;
    EXPECT_EQ(std::vector<std::string>(registry[i].own_hosts.begin(), registry[i].own_hosts.end()), rows[i].own_hosts)
        << rows[i].id;
  }
}

TEST_F(ServicesTable, BridgeOriginsAgree) {
  std::vector<std::string> expected;
  for (const auto& row : rows) expected.insert(expected.end(), row.bridge_hosts.begin(), row.bridge_hosts.end());
  std::vector<std::string> actual(kServiceOriginHosts.begin(), kServiceOriginHosts.end());
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);
}

TEST_F(ServicesTable, SignInHostsAndIdentifierAgree) {
  EXPECT_EQ(std::vector<std::string>(kSignInHosts.begin(), kSignInHosts.end()), sign_in);
  EXPECT_EQ(identifier, config::kIdentifier);
}

}  // namespace
}  // namespace murmuro
