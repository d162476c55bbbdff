#include "core/access_policy.hpp"

#include <algorithm>

#include "core/config.hpp"
#include "core/url/url.hpp"

namespace murmuro {

namespace {

bool main_ui_origin(std::string_view url) { return is_app_origin(url); }
bool ai_site_origin(std::string_view url) { return is_service_origin(url); }

const std::array<AccessEntry, 2> kPolicy = {{
    {"main-ui", "main", "main", main_ui_origin, {"ai_clear_data", "ai_eval",       "ai_load",      "ai_place",
                                                 "ai_unload",     "ai_url",        "ai_zoom",      "app_info",
                                                 "import_close",  "import_next",   "import_open",  "lib_export",
                                                 "lib_load",      "lib_patch",     "lib_save",     "lib_wipe",
                                                 "open_external", "open_data_dir", "bridge_reply", "listen",
                                                 "unlisten",      "emit",          "emit-to"}},
    // A sign-in page or any other address an AI view may show is not a service origin, so its
    // scripts cannot reach the main UI through the bridge.
    {"ai-sites", "main", "ai-*", ai_site_origin, {"bridge"}},
}};

bool grants(const AccessEntry& entry, std::string_view operation) {
  if (operation.empty()) return false;
  return std::find(entry.grants.begin(), entry.grants.end(), operation) != entry.grants.end();
}

}  // namespace

const std::array<AccessEntry, 2>& access_policy() { return kPolicy; }

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point: the last "*" seen and where it started matching.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_app_origin(std::string_view url) {
  auto parsed = url::parse_url(url);
  if (!parsed) return false;
  const url::Url& page = parsed.value();
  // murmuro: is not a special scheme, so its origin serialises as "null"; compare the parts.
  return page.scheme() == config::kAppScheme && page.host_serialized() == config::kAppHost && !page.port_number();
}

bool is_service_origin(std::string_view url) {
  auto parsed = url::parse_url(url);
  if (!parsed) return false;
  const url::Url& page = parsed.value();
  if (page.scheme() != "https" || page.port_number()) return false;
  const std::string host = page.host_serialized();
  return std::find(kServiceOriginHosts.begin(), kServiceOriginHosts.end(), host) != kServiceOriginHosts.end();
}

bool call_allowed(std::string_view operation, const Caller& caller) {
  for (const auto& entry : kPolicy) {
    if (grants(entry, operation) && glob_matches(entry.window_pattern, caller.window_label) &&
        glob_matches(entry.view_pattern, caller.view_label) && entry.origin_fits(caller.url)) {
      return true;
    }
  }
  return false;
}

std::string refusal_text(std::string_view operation) {
  std::string text = "not allowed from this page: ";
  text += operation;
  return text;
}

}  // namespace murmuro
