#include "core/platform/text_check.hpp"

#include <cstdint>
#include <cstring>

#include "core/utf8.hpp"

namespace murmuro::platform {

bool portable_valid_utf8(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Library text is mostly ASCII: eight bytes whose high bits are all clear pass at once.
    if (i + 8 <= n) {
      std::uint64_t block;
      std::memcpy(&block, p + i, 8);
      if ((block & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(p[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace murmuro::platform
