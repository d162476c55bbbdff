// The AI view manager: creates AI views on demand (hidden), remembers where the main UI last
// wanted each one, and serves ai_load, ai_place, ai_url, ai_eval and ai_zoom. Every web-view operation goes
// through the Shell; the placement memory is touched only under State's mutex, and the mutex is
// never held while the Shell is called.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/shell.hpp"
#include "core/state.hpp"
#include "core/url/url.hpp"

namespace murmuro {

/// Where a view is created when the placement memory has no entry for it.
inline constexpr Rect kDefaultAiViewRect{240, 48, 800, 600};
/// Widths and heights below this (or not numbers) are raised to it.
inline constexpr double kMinAiViewSize = 50;

/// The label of an AI view: "ai-" + identifier.
std::string ai_label(std::string_view ai_id);

/// `size` raised to kMinAiViewSize when smaller or not a number.
double at_least_min_size(double size);

/// Creates the hidden view of a known identifier at its remembered rectangle (else the default
/// one) and its remembered zoom level, opening `address` or, without one, the service's home
/// address. Answers the new view's
/// label; fails with "main window missing" or the shell's error (e.g. the label exists already).
Result<std::string> create_ai_view(Shell& shell, State& state, std::string_view ai_id,
                                   const url::Url* address = nullptr);

/// Opens `url` (or, without one, the home address) in the view of `key`, creating it hidden when
/// needed. Never shows, hides, moves or resizes a view. Errors: "unknown AI", the parser's message,
/// "only web addresses", "not this AI's site", "main window missing", the shell's error.
Status ai_load(Shell& shell, State& state, std::string_view key, const std::optional<std::string>& url);

/// Applies the whole wanted layout: remembers every rectangle, hides the views not named, then
/// creates, moves, resizes and shows the named views in list order, stopping at the first
/// failure of the shell.
Status ai_place(Shell& shell, State& state, const std::vector<Placement>& placements);

/// The current address of the view of `key`, or nothing (no view, or it cannot be read).
std::optional<std::string> ai_url(Shell& shell, std::string_view key);

/// Hands `js` to the view of `key`: true once handed over, false when there is no such view.
Result<bool> ai_eval(Shell& shell, std::string_view key, const std::string& js);

/// The zoom levels an AI view may be given.
inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 3;

/// Remembers the zoom level of `key` for its view, which starts at it when created later, and
/// sets it on the view: true once set, false when there is no view yet.
/// Errors: "unknown AI", "zoom level must be between 0.5 and 3", the shell's error.
Result<bool> ai_zoom(Shell& shell, State& state, std::string_view key, double level);

}  // namespace murmuro
