// The AI view manager: creates AI views on demand (hidden), remembers where the main UI last
// wanted each one, unloads hidden views to free their memory and brings them back where they
// were, and serves ai_load, ai_place, ai_url, ai_eval, ai_zoom and ai_unload. Every web-view
// operation goes through the Shell; State's maps are touched only under its mutex, and that mutex
// is never held while the Shell is called.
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

/// Opens `url` in the view of `key`, creating it hidden when needed. Without `url` an existing
/// view goes to the home address, an unloaded one comes back at the address it showed, and a new
/// one opens the home address. Never shows, hides, moves or resizes a view. Errors: "unknown AI",
/// the parser's message, "only web addresses", "not this AI's site", "main window missing", the
/// shell's error.
Status ai_load(Shell& shell, State& state, std::string_view key, const std::optional<std::string>& url);

/// Applies the whole wanted layout: remembers every rectangle and which views are on screen, hides
/// the views not named, then creates (an unloaded one at the address it showed), moves, resizes and
/// shows the named views in list order, stopping at the first failure of the shell. An unloaded
/// view that is not named stays unloaded.
Status ai_place(Shell& shell, State& state, const std::vector<Placement>& placements);

/// The current address of the view of `key` (of an unloaded one, the address it showed), or
/// nothing (no view, or it cannot be read).
std::optional<std::string> ai_url(Shell& shell, State& state, std::string_view key);

/// Hands `js` to the view of `key`: true once handed over, false when there is no such view.
/// An unloaded view is not brought back for a script: that fails with "not loaded".
Result<bool> ai_eval(Shell& shell, State& state, std::string_view key, const std::string& js);

/// The zoom levels an AI view may be given.
inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 3;

/// Remembers the zoom level of `key` for its view, which starts at it when created later (or
/// brought back after an unload), and sets it on the view: true once set, false when there is no
/// view now.
/// Errors: "unknown AI", "zoom level must be between 0.5 and 3", the shell's error.
Result<bool> ai_zoom(Shell& shell, State& state, std::string_view key, double level);

/// Unloads the view of `key` to free its memory: remembers the address it shows, lets the platform
/// end it, and answers that address; the view comes back there when ai_place shows it or ai_load
/// opens it. Unloading an unloaded view answers the same address again. Errors: "unknown AI",
/// "no view to unload" (never created), "the view is on screen" (the latest ai_place shows it),
/// the shell's error (the view is kept then).
Result<std::string> ai_unload(Shell& shell, State& state, std::string_view key);

}  // namespace murmuro
