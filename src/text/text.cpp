#include "text/text.hpp"

#include "text/engine.hpp"
#include "text/picture_check.hpp"
#include "text/prepare.hpp"

namespace velmora::text {

std::vector<TextLine> recognise(const std::vector<std::uint8_t>& picture) {
  quiet_libraries();
  if (auto refusal = refuse_picture(picture)) throw Error(*refusal);
  PixPtr decoded(pixReadMem(picture.data(), picture.size()));
  if (!decoded) throw Error(texts::damaged);
  Prepared prepared = prepare(decoded.get());
  decoded.reset();
  if (!prepared.picture) throw Error(texts::damaged);
  // Boxes come back as fractions of the prepared picture inside its margin, which are those of
  // the original.
  return read_lines(prepared);
}

core::Json read_text(const std::vector<std::uint8_t>& picture) { return to_json(recognise(picture)); }

}  // namespace velmora::text
