// The host's shared state: the placement memory, the zoom levels of the AI views, which views the
// main UI has on screen, the addresses of the views that were unloaded to free memory, and the
// chat export being imported.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/import/import_session.hpp"

namespace murmuro {

/// A rectangle in logical pixels of window main's client area (the main UI's CSS pixels).
struct Rect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

/// One wanted AI view rectangle; any key is accepted and remembered.
struct Placement {
  std::string key;
  Rect rect;
};

/// Shared state registered at start-up and kept for the life of the process. `mutex` guards the
/// maps and sets and is never held across a web-view operation.
struct State {
  std::mutex mutex;
  std::map<std::string, Rect> placements;
  std::map<std::string, double> zoom_levels;    // by AI identifier; a new view starts at its level
  std::set<std::string> shown;                  // AI identifiers the latest ai_place put on screen
  std::map<std::string, std::string> unloaded;  // by AI identifier: the address its unloaded view showed

  /// Makes creating a missing view and unloading one a single step each, so a view is never
  /// created twice over an unload nor unloaded under a load. Held across web-view operations, so
  /// it is taken only by commands on the workers, never on the UI thread.
  std::mutex lifecycle;

  /// The chat export being imported, with its own lock.
  importer::ImportSlot import;
};

}  // namespace murmuro
