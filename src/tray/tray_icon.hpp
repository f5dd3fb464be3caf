/*
 * Gives access to the compiled-in PNG bytes of the tray picture.
 */
#pragma once

#include <span>

namespace velmora::tray {
std::span<const unsigned char> icon_png();
}
