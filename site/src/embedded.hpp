// Files built into the executable: the generated catalogue and the overlay page's script and style.
#pragma once

#include <string_view>

namespace velmora::site::embedded {

std::string_view catalogue();
std::string_view overlay_js();
std::string_view overlay_css();

}  // namespace velmora::site::embedded
