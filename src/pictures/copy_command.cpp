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
// A failure is an answer, not a rejection: a passing one carries the server's Retry-After beside its text,
// and a rejection stays what the bridge makes of a call that went wrong, a plain text.
void answer(const platform::Resolver& resolver, PictureOutcome<Copy> outcome) {
  if (!outcome) {
    auto& failure = outcome.error();
    if (!failure.passing) return resolver.resolve(OrderedJson{{"refused", std::move(failure.text)}});
    OrderedJson passing{{"passing", std::move(failure.text)}};
    if (failure.retry_after_seconds) passing["retryAfter"] = *failure.retry_after_seconds;
    return resolver.resolve(std::move(passing));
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

PictureCopies::~PictureCopies() { reads_.budget()->close(); }

// The server a data URL counts as when the decoders take turns: the page's own pictures share one turn.
constexpr const char* kDataUrlServer = "data:";

void PictureCopies::copy(CopyRequest request, platform::Resolver resolver) {
  const Box box = request.box;
  if (request.url.starts_with("data:")) {
    if (auto refusal = data_url_refusal(request.url)) return answer(resolver, std::unexpected(std::move(*refusal)));
    // Its text is held already: it counts in the budget from now, and waits for room there when there is none.
    auto url = std::make_shared<std::string>(std::move(request.url));
    const std::uint64_t text = url->size();
    const auto& budget = reads_.budget();
    const bool taken = budget->take_in_turn(text, [this, url, text, box, resolver, budget](bool granted) {
      if (!granted) return answer(resolver, passing("the program is closing"));
      auto share = std::make_shared<HeldBytes>(budget);
      share->adopt(text);
      // Taken apart in its turn, on a decode's thread: the text may be megabytes.
      auto bytes = [url, share]() -> PictureOutcome<HeldBytes> {
        auto bytes = data_url_bytes(*url);
        std::string().swap(*url);  // the text goes before the decode
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        HeldBytes held = std::move(*share);
        held.shrink_to(bytes->size());
        held.bytes() = std::move(*bytes);
        return held;
      };
      decode(kDataUrlServer, std::move(bytes), box, resolver);
    });
    if (!taken) answer(resolver, passing(kTooBusyText));
    return;
  }
  std::string server = picture_origin(request.url);
  const bool reading = reads_.read(
      std::move(request.url), [this, server = std::move(server), box, resolver](PictureOutcome<HeldBytes> read) {
        if (!read) return answer(resolver, std::unexpected(std::move(read.error())));
        auto held = std::make_shared<HeldBytes>(std::move(*read));
        decode(
            server, [held]() -> PictureOutcome<HeldBytes> { return std::move(*held); }, box, resolver);
      });
  if (!reading) answer(resolver, passing(kTooBusyText));
}

void PictureCopies::decode(std::string server, PictureDecodes::Bytes bytes, Box box, platform::Resolver resolver) {
  const bool queued = decodes_.decode(std::move(server), std::move(bytes), box,
                                      [resolver](PictureOutcome<Copy> copy) { answer(resolver, std::move(copy)); });
  if (!queued) answer(resolver, passing("the host is decoding too many pictures at once; try again later"));
}

}  // namespace tarvo::pictures
