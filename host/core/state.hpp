// The host's shared state: the placement memory and the zoom levels of the AI views.
#pragma once

#include <map>
#include <mutex>
#include <string>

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

/// Shared state registered at start-up and kept for the life of the process. The mutex guards
/// the maps and is never held across a web-view operation.
struct State {
  std::mutex mutex;
  std::map<std::string, Rect> placements;
  std::map<std::string, double> zoom_levels;  // by AI identifier; a new view starts at its level
};

}  // namespace murmuro
