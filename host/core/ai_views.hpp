// The AI view manager: creates AI views on demand (hidden), remembers where the main UI last
// wanted each one and at which zoom level, unloads hidden views to free their memory and brings
// them back where they were, and serves ai_load, ai_place, ai_url, ai_eval, ai_zoom and ai_unload.
// Every web-view operation goes through the Shell; the memory is touched only under its mutex,
// and that mutex is never held while the Shell is called.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/shell.hpp"
#include "core/url/url.hpp"

namespace murmuro {

/// One wanted AI view rectangle; any key is accepted and remembered.
struct Placement {
  std::string key;
  Rect rect;
};

/// Where a view is created when the placement memory has no entry for it.
inline constexpr Rect kDefaultAiViewRect{240, 48, 800, 600};
/// Widths and heights below this (or not numbers) are raised to it.
inline constexpr double kMinAiViewSize = 50;
/// The zoom levels an AI view may be given.
inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 3;

/// The label of an AI view: "ai-" + identifier.
std::string ai_label(std::string_view ai_id);

/// `size` raised to kMinAiViewSize when smaller or not a number.
double at_least_min_size(double size);

/// The AI views of window main, kept for the life of the process. Every method may be called from
/// any worker at the same time as the others; none may be called on the UI thread, since they wait
/// for the Shell's web-view operations.
class AiViews {
 public:
  explicit AiViews(Shell& shell) : shell_(shell) {}
  AiViews(const AiViews&) = delete;
  AiViews& operator=(const AiViews&) = delete;

  /// Creates the hidden view of a known identifier, in one call of the Shell, at its remembered
  /// rectangle (else the default one) and its remembered zoom level, opening `address` or, without
  /// one, the service's home address. Answers the new view's label; fails with "main window
  /// missing" or the shell's error (e.g. the label exists already).
  Result<std::string> create(std::string_view ai_id, const url::Url* address = nullptr);

  /// ai_load: opens `url` in the view of `key`, creating it hidden when needed. Without `url` an
  /// existing view goes to the home address, an unloaded one comes back at the address it showed,
  /// and a new one opens the home address. Never shows, hides, moves or resizes a view. Errors:
  /// "unknown AI", the parser's message, "only web addresses", "not this AI's site", "main window
  /// missing", the shell's error.
  Status load(std::string_view key, const std::optional<std::string>& url);

  /// ai_place: applies the whole wanted layout. Remembers every rectangle and which views are on
  /// screen, hides the views not named, then creates (an unloaded one at the address it showed),
  /// moves, resizes and shows the named views in list order, stopping at the first failure of the
  /// shell. An unloaded view that is not named stays unloaded.
  Status place(const std::vector<Placement>& placements);

  /// ai_url: the current address of the view of `key` (of an unloaded one, the address it
  /// showed), or nothing (no view, or it cannot be read).
  std::optional<std::string> url(std::string_view key);

  /// ai_eval: hands `js` to the view of `key`: true once handed over, false when there is no such
  /// view. An unloaded view is not brought back for a script: that fails with "not loaded".
  Result<bool> eval(std::string_view key, const std::string& js);

  /// ai_zoom: remembers the zoom level of `key` for its view, which starts at it when created
  /// later (or brought back after an unload), and sets it on the view: true once set, false when
  /// there is no view now. Errors: "unknown AI", "zoom level must be between 0.5 and 3", the
  /// shell's error.
  Result<bool> zoom(std::string_view key, double level);

  /// ai_unload: unloads the view of `key` to free its memory: remembers the address it shows, lets
  /// the platform end it, and answers that address; the view comes back there when place shows
  /// it or load opens it. Unloading an unloaded view answers the same address again. Errors:
  /// "unknown AI", "no view to unload" (never created), "the view is on screen" (the latest place
  /// shows it), the shell's error (the view is kept then).
  Result<std::string> unload(std::string_view key);

  /// The rectangle the latest place gave `key`, as given.
  std::optional<Rect> remembered_rect(std::string_view key);
  /// The zoom level a view of `key` starts at (1, the page's own size, unless zoom set another).
  double zoom_level(std::string_view key);
  /// The address the unloaded view of `key` showed; nothing when it is not unloaded.
  std::optional<std::string> unloaded_address(std::string_view key);

 private:
  Rect initial_rect(std::string_view ai_id);
  Status create_missing(std::string_view key, const url::Url* address);

  Shell& shell_;
  std::mutex mutex_;  // guards the four below; never held across a web-view operation
  std::map<std::string, Rect, std::less<>> placements_;
  std::map<std::string, double, std::less<>> zoom_levels_;    // by AI identifier
  std::set<std::string, std::less<>> shown_;                  // AI identifiers the latest place put on screen
  std::map<std::string, std::string, std::less<>> unloaded_;  // by AI identifier: the address its view showed
  // Makes creating a missing view and unloading one a single step each, so a view is never
  // created twice over an unload nor unloaded under a load. Held across web-view operations.
  std::mutex lifecycle_;
};

}  // namespace murmuro
