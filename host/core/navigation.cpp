#include "core/navigation.hpp"

#include "core/config.hpp"
#include "core/opener.hpp"
#include "core/registry.hpp"

namespace murmuro {

namespace {

NavigationDecision allow() { return {true, std::nullopt, false}; }
NavigationDecision refuse() { return {false, std::nullopt, false}; }
NavigationDecision send_out(const url::Url& address) { return {false, address.href(), false}; }

bool on_own_site(std::string_view ai_id, const url::Url& address) {
  auto service = service_of_host(address.host_serialized());
  return service && *service == ai_id;
}

}  // namespace

bool is_sign_in_host(std::string_view host) {
  if (host.empty()) return false;
  const std::string lower = ascii_lower(host);
  for (std::string_view entry : kSignInHosts) {
    if (host_matches(lower, entry)) return true;
  }
  return false;
}

bool is_google_refusal(const url::Url& address) {
  // Exactly the sign-in host: a refusal page on a subdomain is not Google's refusal.
  return address.host_serialized() == kGoogleSignInHost &&
         address.pathname().find(kGoogleRefusalPath) != std::string::npos;
}

NavigationDecision decide_ai_navigation(std::string_view ai_id, std::string_view address, bool main_frame) {
  if (!main_frame) return allow();
  auto parsed = url::parse_url(address);
  // The engine only reports addresses it can load, so one the parser rejects is not one this
  // rule can vouch for.
  if (!parsed) return refuse();
  const url::Url& target = parsed.value();

  NavigationDecision decision = refuse();
  const std::string& scheme = target.scheme();
  if (scheme == "data" || scheme == "blob" || scheme == "about") {
    decision = allow();
  } else if (scheme == "http" || scheme == "https") {
    if (on_own_site(ai_id, target) || is_sign_in_host(target.host_serialized())) {
      decision = allow();
    } else {
      decision = send_out(target);
    }
  }
  // Other schemes (mailto, file, javascript, custom app schemes) neither load nor open.
  decision.google_blocked = is_google_refusal(target);
  return decision;
}

NavigationDecision decide_new_window(std::string_view ai_id, std::string_view address, bool user_gesture) {
  if (!user_gesture) return refuse();
  auto parsed = url::parse_url(address.empty() ? std::string_view("about:blank") : address);
  if (!parsed) return refuse();
  const url::Url& target = parsed.value();
  if (target.scheme() == "about") return allow();
  if (is_sign_in_host(target.host_serialized())) return allow();
  if (on_own_site(ai_id, target)) return allow();
  // Everything else leaves the app; open_in_browser drops what it cannot open (data, blob...).
  return send_out(target);
}

NavigationDecision decide_popup_navigation(std::string_view ai_id, std::string_view address, bool user_gesture) {
  NavigationDecision decision = gated_by_gesture(decide_ai_navigation(ai_id, address, true), user_gesture);
  // Google's refusal is reported from the AI view itself; a pop-up's sign-in page is only shown.
  decision.google_blocked = false;
  return decision;
}

std::string popup_window_title(std::string_view address, std::string_view opener_address, std::string_view title) {
  const auto host_of = [](std::string_view text) -> std::string {
    auto parsed = url::parse_url(text);
    return parsed ? parsed.value().host_serialized() : std::string();
  };
  std::string out = host_of(address);
  if (out.empty()) out = host_of(opener_address);
  if (out.empty()) out = "pop-up";
  // A title is one line of text: control characters (line breaks that could push the host out
  // of sight among them) become spaces, and outer white space goes.
  std::string line;
  for (char c : title) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
  const auto first = line.find_first_not_of(' ');
  if (first != std::string::npos) {
    out += " \xe2\x80\x94 ";  // an em dash
    out += line.substr(first, line.find_last_not_of(' ') - first + 1);
  }
  return out;
}

NavigationDecision decide_main_navigation(std::string_view address) {
  auto parsed = url::parse_url(address);
  if (!parsed) return refuse();
  const url::Url& target = parsed.value();
  // The app's files are served only from murmuro://app; the same host under another scheme (or a
  // port) is someone else's page and must not run with the main UI's rights.
  if (target.scheme() == config::kAppScheme && target.host_serialized() == config::kAppHost && !target.port_number()) {
    return allow();
  }
  return send_out(target);
}

NavigationDecision gated_by_gesture(NavigationDecision decision, bool user_gesture) {
  if (!user_gesture) decision.open_in_browser.reset();
  return decision;
}

std::string PendingRefusals::key_of(std::string_view address) {
  return std::string(address.substr(0, address.find('#')));
}

void PendingRefusals::expire(Clock::time_point now) {
  std::erase_if(waiting_, [&](const Waiting& w) { return now - w.added >= kLifetime; });
}

void PendingRefusals::add(std::string_view address, Entry entry, Clock::time_point now) {
  expire(now);
  waiting_.push_back({key_of(address), std::move(entry), now});
}

std::optional<PendingRefusals::Entry> PendingRefusals::take(std::string_view address,
                                                            std::optional<std::string_view> view_label,
                                                            Clock::time_point now) {
  expire(now);
  const std::string key = key_of(address);
  // The newest matching entry: the navigation that was asked about last is the one now loading.
  for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
    if (it->key != key || (view_label && it->entry.view_label != *view_label)) continue;
    Entry entry = std::move(it->entry);
    waiting_.erase(std::next(it).base());
    return entry;
  }
  return std::nullopt;
}

std::vector<std::string> PendingRefusals::keys(Clock::time_point now) {
  expire(now);
  std::vector<std::string> out;
  for (const Waiting& w : waiting_) out.push_back(w.key);
  return out;
}

nlohmann::json ai_loaded_payload(std::string_view ai_id, std::string_view address) {
  return nlohmann::json{{"key", ai_id}, {"url", address}};
}

bool run_decision(Shell& shell, std::string_view ai_id, const NavigationDecision& decision) {
  if (decision.google_blocked) {
    // A lost event must not change the navigation, so its status is dropped.
    (void)shell.emit(std::string(kGoogleBlockedEvent), nlohmann::json(ai_id));
  }
  if (decision.open_in_browser) open_in_browser(shell, *decision.open_in_browser);
  return decision.allow;
}

void on_ai_page_load(Shell& shell, std::string_view ai_id, std::string_view address, bool finished) {
  if (!finished) return;
  (void)shell.emit(std::string(kAiLoadedEvent), ai_loaded_payload(ai_id, address));
}

}  // namespace murmuro
