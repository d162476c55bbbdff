// Builds the shell's resources from the files compiled into the program.
#pragma once

#include "app/assets.hpp"
#include "platform/gtk/gtk_app.hpp"

namespace murmuro::app {

inline gtk::Resources compiled_in_resources() {
  gtk::Resources resources;
  resources.web_file = [](std::string_view path) -> std::optional<gtk::WebFile> {
    const assets::Asset* asset = assets::find(path);
    if (!asset) return std::nullopt;
    std::optional<std::string> bytes = assets::decode(*asset);
    if (!bytes) return std::nullopt;
    return gtk::WebFile{std::string(asset->mime), std::move(*bytes)};
  };
  resources.capture_script = assets::decode(assets::capture_script()).value_or("");
  return resources;
}

}  // namespace murmuro::app
