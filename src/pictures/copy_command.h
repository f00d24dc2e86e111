#pragma once

#include <string>

#include "platform/command_call.h"
#include "platform/expected.h"
#include "platform/resolver.h"
#include "src/pictures/decode_queue.h"
#include "src/pictures/reads.h"

namespace tarvo::pictures {

// The picture a display shows, as the page asks for it: an address (http, https or a Base64 data URL) and
// the display's box in device pixels.
struct CopyRequest {
  std::string url;
  Box box;
};

// The request in the call's arguments, or the failure that names what is wrong with them.
[[nodiscard]] Expected<CopyRequest> copy_request(const platform::CommandCall& call);

// No original byte of a picture from others reaches the page: the host reads it, its decoder makes a copy of
// the display's size, and the page is given that copy. Nothing of this runs on the caller's thread.
class PictureCopies {
 public:
  explicit PictureCopies(DecoderSettings decoder, PictureReads::Limits reads = {},
                         std::size_t decodes_at_once = PictureDecodes::default_at_once());
  PictureCopies(const PictureCopies&) = delete;
  PictureCopies& operator=(const PictureCopies&) = delete;
  // Data URLs still waiting for room are answered as passing.
  ~PictureCopies();

  // Answers through the resolver, later and from another thread: the copy, {"refused": why} for a picture
  // that will not be shown this session, or {"passing": why, "retryAfter": seconds} for one worth trying
  // again later, no sooner than the seconds say when the server said.
  void copy(CopyRequest request, platform::Resolver resolver);

  [[nodiscard]] const BytesInFlight& budget() const { return *reads_.budget(); }

 private:
  void decode(std::string server, PictureDecodes::Bytes bytes, Box box, platform::Resolver resolver);

  // Decodes outlive the reads: a read that ends while the reads close may still hand its bytes on.
  PictureDecodes decodes_;
  PictureReads reads_;
};

}  // namespace tarvo::pictures
