#include "core/registry.hpp"

namespace murmuro {

namespace {

// The rows of services/services.json, in its order.
std::array<AiService, kAiCount> make_registry() {
  std::array<AiService, kAiCount> rows;
  for (std::size_t i = 0; i < kAiCount; ++i) {
    const auto& service = services::kServices[i];
    rows[i] = {service.id, service.home, {service.own_hosts.begin(), service.own_hosts.end()}};
  }
  return rows;
}

const AiService* find_service(std::string_view id) {
  for (const auto& row : ai_registry()) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace

const std::array<AiService, kAiCount>& ai_registry() {
  // Built on first use, so a lookup from another file's static initialiser finds it ready.
  static const std::array<AiService, kAiCount> rows = make_registry();
  return rows;
}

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
  for (const auto& row : ai_registry()) {
    for (std::string_view entry : row.own_hosts) {
      if (host_matches(lower, entry)) return row.id;
    }
  }
  return std::nullopt;
}

}  // namespace murmuro
