// What is checked of a picture before anything decodes it: its size in bytes, its kind and
// the size its header announces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::text {

inline constexpr std::size_t kMaxPictureBytes = 8u << 20;
inline constexpr int kMaxPictureSide = 4096;

namespace texts {
inline constexpr const char* empty = "The picture is empty.";
inline constexpr const char* too_large = "The picture is too large to read: the limit is 8 MiB and 4096 × 4096 pixels.";
inline constexpr const char* not_a_picture = "The picture can't be read: it isn't a JPEG or PNG file.";
inline constexpr const char* damaged = "The picture can't be read: the file is damaged.";
}  // namespace texts

// The error text for a picture that must not be decoded, or nothing when it may be.
std::optional<std::string> refuse_picture(const std::vector<std::uint8_t>& bytes);

}  // namespace velmora::text
