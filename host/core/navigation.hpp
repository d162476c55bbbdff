// Where web views may go: the rules that keep each AI view on its own service's site and the
// sign-in pages it needs, send every other address to the user's browser, and keep the main UI
// on the app's own files. The decisions are pure; the `run_*` helpers carry out a decision's
// side effects (events, opening the browser) through the Shell so the platform's hooks stay thin.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/shell.hpp"
#include "core/url/url.hpp"
#include "generated/services_table.hpp"

namespace murmuro {

/// Identity providers and challenge pages that any AI view may show.
using services::kSignInHosts;

/// Google's account sign-in host; a path containing `kGoogleRefusalPath` ("/rejected") on it
/// means Google refused the sign-in.
using services::kGoogleRefusalPath;
using services::kGoogleSignInHost;

inline constexpr std::string_view kGoogleBlockedEvent = "google-blocked";
inline constexpr std::string_view kAiLoadedEvent = "ai-loaded";

/// What a hook should do with one navigation or new window.
struct NavigationDecision {
  bool allow = false;
  /// An address to hand to `open_in_browser` (which itself drops schemes it does not open).
  std::optional<std::string> open_in_browser;
  /// True when `google-blocked` is to be sent with the view's identifier.
  bool google_blocked = false;

  bool operator==(const NavigationDecision&) const = default;
};

/// True when `host`, ASCII lower-cased, is a sign-in host or a subdomain of one.
bool is_sign_in_host(std::string_view host);

/// True for an address on Google's sign-in host itself (no subdomain) with "/rejected" in its path.
bool is_google_refusal(const url::Url& address);

/// The AI view navigation rule for a navigation of `ai_id`'s view to `address`. Only top-level
/// navigations are governed: sub-frames (`main_frame` false) load whatever the site embeds.
/// An address that does not parse is refused and opens nothing.
NavigationDecision decide_ai_navigation(std::string_view ai_id, std::string_view address, bool main_frame = true);

/// The AI view new-window rule for a window that `ai_id`'s page asks to open at `address`.
/// An empty address is a blank window ("about:blank"). A window that does not follow a user
/// gesture is denied whatever its address and opens nothing, as a browser's pop-up blocker does:
/// a site's own script cannot put up a window (a blank one it writes into, say) by itself.
NavigationDecision decide_new_window(std::string_view ai_id, std::string_view address, bool user_gesture);

/// The rule for a navigation of a pop-up's page that `ai_id`'s view opened: the AI view's own
/// rule, every time and not only for its first address, with the browser reached only after a
/// user gesture. A pop-up whose page is refused is closed by the caller.
NavigationDecision decide_popup_navigation(std::string_view ai_id, std::string_view address, bool user_gesture);

/// The title of a pop-up's window: the host of the page it shows, then " — " and the page's
/// title when it has one, e.g. "accounts.google.com — Sign in". A page without a host of its own
/// (a blank or data page, written by its opener) is named by `opener_address`'s host. So no
/// page can title its window like the app's own.
std::string popup_window_title(std::string_view address, std::string_view opener_address, std::string_view title);

/// The main UI navigation rule: only the app's own origin (murmuro://app) is admitted; any other
/// address is refused and offered to the user's browser.
NavigationDecision decide_main_navigation(std::string_view address);

/// `decision` for a navigation that did or did not follow a user gesture: without one, an
/// address the rule refuses is dropped silently instead of being handed to the browser, so a
/// site's own script cannot open pages in the user's browser.
NavigationDecision gated_by_gesture(NavigationDecision decision, bool user_gesture);

/// Addresses that an AI view's navigation rule refuses for its main frame, waiting to learn which
/// frame their request is for. The engine asks about every navigation before it says whether it
/// is the page's or a sub-frame's, so such an address is let through at first and handed to the
/// web process, which stops the request before it leaves when it is the main frame's (a sub-frame
/// loads whatever its site embeds). Entries are matched by address without its fragment, taken
/// once, and forgotten after `kLifetime`.
class PendingRefusals {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{30};

  struct Entry {
    std::string view_label;
    /// The address to hand to the browser when the main frame's request is stopped.
    std::optional<std::string> open_in_browser;
  };

  /// The key an address is matched by: the address up to its fragment.
  static std::string key_of(std::string_view address);

  void add(std::string_view address, Entry entry, Clock::time_point now = Clock::now());
  /// The newest entry for `address`, removed; nothing when there is none or it has expired. With
  /// `view_label`, only an entry of that view.
  std::optional<Entry> take(std::string_view address, std::optional<std::string_view> view_label = std::nullopt,
                            Clock::time_point now = Clock::now());
  /// The keys still waiting, for a web process that starts now.
  std::vector<std::string> keys(Clock::time_point now = Clock::now());

 private:
  void expire(Clock::time_point now);
  struct Waiting {
    std::string key;
    Entry entry;
    Clock::time_point added;
  };
  std::vector<Waiting> waiting_;
};

/// The payload of `ai-loaded`: {key, url}.
nlohmann::json ai_loaded_payload(std::string_view ai_id, std::string_view address);

/// Carries out a decision: sends `google-blocked` (failures ignored), opens the browser when the
/// decision says so, and answers whether the navigation may go ahead.
bool run_decision(Shell& shell, std::string_view ai_id, const NavigationDecision& decision);

/// The page-load hook of an AI view: sends `ai-loaded` once loading has finished (failures are
/// ignored). Calls for a load that has only started do nothing.
void on_ai_page_load(Shell& shell, std::string_view ai_id, std::string_view address, bool finished);

}  // namespace murmuro
