#include "app/assets.hpp"

#include <brotli/decode.h>

namespace murmuro::assets {

const Asset* find(std::string_view path) {
  for (const Asset& asset : files()) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::optional<std::string> decode(const Asset& asset) {
  std::string out(asset.raw_size, '\0');
  size_t decoded = out.size();
  // The raw size is recorded at build time, so one-shot decoding into an exact buffer suffices.
  BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.size, asset.data, &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.raw_size) return std::nullopt;
  return out;
}

}  // namespace murmuro::assets
