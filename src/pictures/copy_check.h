#pragma once

#include "platform/expected.h"
#include "src/pictures/decoder/protocol.h"

namespace tarvo::pictures {

// What the host makes sure of before a decoder's copy goes on to the page, since a decoder that a picture
// took over may write anything: the copy is a PNG or a WebP as its type says, its header gives the size
// the decoder announced, and that size fits the box. The failure names what did not hold.
[[nodiscard]] Expected<void> check_copy(const Copy& copy, Box box);

}  // namespace tarvo::pictures
