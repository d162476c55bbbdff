// The files compiled into the program: the four main UI files and the capture script, each
// brotli-compressed at build time and decoded when served.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace murmuro::assets {

struct Asset {
  std::string_view path;  // "/index.html"
  std::string_view mime;  // "text/html; charset=utf-8"
  const unsigned char* data;
  std::size_t size;      // compressed bytes
  std::size_t raw_size;  // bytes once decoded
};

/// The main UI files in a fixed order.
std::span<const Asset> files();
/// The joined capture script.
const Asset& capture_script();

/// The main UI file at `path` ("/index.html"), or nullptr.
const Asset* find(std::string_view path);
/// The decoded bytes of an asset; nothing if the compressed data is damaged.
std::optional<std::string> decode(const Asset& asset);

}  // namespace murmuro::assets
