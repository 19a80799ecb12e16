// Files built into the program: the default skin, button images and music.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qvn {

// The bytes of a built-in file such as "assets/skin.bmp", or nothing.
std::optional<std::span<const uint8_t>> embeddedFile(std::string_view name);

}  // namespace qvn
