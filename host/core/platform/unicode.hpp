// Unicode normalisation for file names: ICU on Linux, the system's NormalizeString on Windows.
#pragma once

#include <string>
#include <string_view>

namespace murmuro::platform {

/// `text` (well-formed UTF-8) in Normalization Form C; `text` as it is when that fails.
std::string to_nfc(std::string_view text);

}  // namespace murmuro::platform
