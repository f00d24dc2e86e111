#include "src/pictures/copy_command.h"

#include <sodium.h>

#include <memory>
#include <utility>

#include "src/pictures/decoder/protocol.h"

namespace tarvo::pictures {

namespace {

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// Sends the outcome as the page expects it. On the thread that made it: the Base64 and the answer's text are
// built here, never on the window's thread.
void answer(const platform::Resolver& resolver, PictureOutcome<Copy> outcome) {
  if (!outcome) {
    if (outcome.error().passing)
      resolver.reject(outcome.error().text);
    else
      resolver.resolve(OrderedJson{{"refused", std::move(outcome.error().text)}});
    return;
  }
  resolver.resolve(OrderedJson{{"bytes", base64(outcome->bytes)},
                               {"type", outcome->type},
                               {"width", outcome->width},
                               {"height", outcome->height},
                               {"frames", outcome->frames}});
}

Expected<int> box_side(const platform::CommandCall& call, std::string_view key) {
  const auto side = platform::require_arg<Json>(call, key);
  if (!side) return std::unexpected(side.error());
  // A fraction or a numeric text would be read as something the page did not mean.
  if (!side->is_number_integer() || *side < 1 || *side > kMaxBoxSide)
    return platform::invalid_arg(call, key,
                                 "a box side is a whole number of pixels from 1 to " + std::to_string(kMaxBoxSide));
  return side->get<int>();
}

}  // namespace

Expected<CopyRequest> copy_request(const platform::CommandCall& call) {
  auto url = platform::require_arg<std::string>(call, "url");
  if (!url) return std::unexpected(url.error());
  const auto width = box_side(call, "width");
  if (!width) return std::unexpected(width.error());
  const auto height = box_side(call, "height");
  if (!height) return std::unexpected(height.error());
  return CopyRequest{std::move(*url), Box{*width, *height}};
}

PictureCopies::PictureCopies(DecoderSettings decoder, PictureReads::Limits reads, std::size_t decodes_at_once)
    : decodes_(std::move(decoder), decodes_at_once), reads_(reads) {}

void PictureCopies::copy(CopyRequest request, platform::Resolver resolver) {
  if (request.url.starts_with("data:")) {
    // Taken apart in its turn, on a decode's thread: the text may be megabytes.
    auto url = std::make_shared<std::string>(std::move(request.url));
    auto bytes = [url, budget = reads_.budget()]() -> PictureOutcome<HeldBytes> {
      auto bytes = data_url_bytes(*url);
      if (!bytes) return std::unexpected(std::move(bytes.error()));
      std::string().swap(*url);  // the text goes before the decode
      HeldBytes held(budget);
      if (!held.reserve(bytes->size())) return passing(kTooBusyText);
      held.bytes() = std::move(*bytes);
      return held;
    };
    return decode(std::move(bytes), request.box, std::move(resolver));
  }
  const Box box = request.box;
  const bool reading = reads_.read(std::move(request.url), [this, box, resolver](PictureOutcome<HeldBytes> read) {
    if (!read) return answer(resolver, std::unexpected(std::move(read.error())));
    auto held = std::make_shared<HeldBytes>(std::move(*read));
    decode([held]() -> PictureOutcome<HeldBytes> { return std::move(*held); }, box, resolver);
  });
  if (!reading) answer(resolver, passing(kTooBusyText));
}

void PictureCopies::decode(PictureDecodes::Bytes bytes, Box box, platform::Resolver resolver) {
  const bool queued = decodes_.decode(std::move(bytes), box,
                                      [resolver](PictureOutcome<Copy> copy) { answer(resolver, std::move(copy)); });
  if (!queued) answer(resolver, passing("the host is decoding too many pictures at once; try again later"));
}

}  // namespace tarvo::pictures
