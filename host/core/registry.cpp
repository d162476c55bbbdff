#include "core/registry.hpp"

namespace murmuro {

namespace {

// Keep in step with the main UI's catalogue of the same services.
const std::array<AiService, 7> kRegistry = {{
    {"chatgpt", "https://chatgpt.com/", {"chatgpt.com", "chat.openai.com", "openai.com"}},
    {"claude", "https://claude.ai/new", {"claude.ai", "anthropic.com"}},
    {"gemini", "https://gemini.google.com/app", {"gemini.google.com"}},
    {"grok", "https://grok.com/", {"grok.com", "x.ai"}},
    {"perplexity", "https://www.perplexity.ai/", {"perplexity.ai"}},
    {"deepseek", "https://chat.deepseek.com/", {"chat.deepseek.com", "deepseek.com"}},
    {"copilot", "https://copilot.microsoft.com/", {"copilot.microsoft.com", "copilot.com", "m365.cloud.microsoft"}},
}};

const AiService* find_service(std::string_view id) {
  for (const auto& row : kRegistry) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace

const std::array<AiService, 7>& ai_registry() { return kRegistry; }

bool is_known_ai(std::string_view text) { return find_service(text) != nullptr; }

std::string_view home_address_of(std::string_view id) {
  const AiService* row = find_service(id);
  return row ? row->home : std::string_view();
}

bool host_matches(std::string_view host, std::string_view entry) {
  if (host == entry) return true;
  // A dot boundary is required, so "notclaude.ai" is not a subdomain of "claude.ai".
  return host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::optional<std::string_view> service_of_host(std::string_view host) {
  if (host.empty()) return std::nullopt;
  const std::string lower = ascii_lower(host);
  for (const auto& row : kRegistry) {
    for (std::string_view entry : row.own_hosts) {
      if (host_matches(lower, entry)) return row.id;
    }
  }
  return std::nullopt;
}

}  // namespace murmuro
