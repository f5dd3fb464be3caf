/*
 * Finds embedded assets by request path and unpacks their Brotli data into a buffer of the
 * recorded raw size.
 */
#include "shell/asset_table.hpp"

#include <brotli/decode.h>

namespace velmora::shell {

std::optional<std::string> decompress_asset(const config::Asset& asset) {
  std::string out(asset.raw_size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written, so a short result also
  // counts as damage.
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(asset.size, asset.data, &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.raw_size) return std::nullopt;
  return out;
}

const config::Asset* lookup_asset(const config::AssetTable& table, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  return table.find(path);
}

}  // namespace velmora::shell
