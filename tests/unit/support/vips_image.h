#pragma once

// What the picture tests hold of libvips: an owned image, and the image an operation makes.

#include <vips/vips.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tarvo::testing {

struct VipsUnref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, VipsUnref>;

// The image an operation makes into `out`, or a throw with libvips' reason.
template <class Operation>
Image made(Operation operation) {
  VipsImage* out = nullptr;
  if (operation(&out) || !out) throw std::runtime_error(std::string("libvips: ") + vips_error_buffer());
  return Image(out);
}

}  // namespace tarvo::testing
