// The host's one piece of shared state: the placement memory of AI views.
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
/// the whole map and is never held across a web-view operation.
struct State {
  std::mutex mutex;
  std::map<std::string, Rect> placements;
};

}  // namespace murmuro
