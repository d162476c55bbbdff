#include "core/access_policy.hpp"

#include <algorithm>

#include "core/config.hpp"
#include "core/url/url.hpp"

namespace murmuro {

namespace {

// Who a kind of caller is: its window's and view's label patterns (globs, "*" any run of
// characters) and the addresses its page may be on.
struct CallerKind {
  std::string_view window_pattern;
  std::string_view view_pattern;
  bool (*origin_fits)(std::string_view url);
};

bool main_ui_origin(std::string_view url) { return is_app_origin(url); }
bool ai_site_origin(std::string_view url) { return is_service_origin(url); }

const CallerKind kMainUi{"main", "main", main_ui_origin};
// A sign-in page or any other address an AI view may show is not a service origin, so its
// scripts cannot reach the main UI through the bridge.
const CallerKind kAiSites{"main", "ai-*", ai_site_origin};

}  // namespace

bool caller_fits(Callers callers, const Caller& caller) {
  const CallerKind& kind = callers == Callers::main_ui ? kMainUi : kAiSites;
  return glob_matches(kind.window_pattern, caller.window_label) && glob_matches(kind.view_pattern, caller.view_label) &&
         kind.origin_fits(caller.url);
}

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

std::string refusal_text(std::string_view command) {
  std::string text = "not allowed from this page: ";
  text += command;
  return text;
}

}  // namespace murmuro
