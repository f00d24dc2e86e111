#include "src/pictures/decoder/decode.h"

#include <vips/vips.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo::pictures {

namespace {

// VIPS_MAX_COORD: "as large as it takes" for the side that does not bind.
constexpr int kUnbounded = 10'000'000;

struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

struct Free {
  void operator()(void* memory) const { g_free(memory); }
};

enum class Format { png, jpeg, gif, webp };

// Read from the bytes themselves, never from what a server or a data URL claimed.
std::optional<Format> sniff(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return Format::png;
  if (b.starts_with("\xff\xd8\xff")) return Format::jpeg;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return Format::gif;
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return Format::webp;
  return std::nullopt;
}

// libvips' first words on what failed: the loader's reason, without what the steps after it add.
std::string vips_reason() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

std::unexpected<std::string> undecodable() {
  const std::string reason = vips_reason();
  return failure("the picture could not be decoded" + (reason.empty() ? std::string() : ": " + reason));
}

// The copy as eight-bit sRGB, with or without alpha, whatever the picture was stored as (CMYK, 16 bits, grey).
Expected<Image> as_srgb(Image image) {
  VipsImage* out = nullptr;
  if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr)) return undecodable();
  Image srgb(out);
  if (vips_image_get_format(srgb.get()) == VIPS_FORMAT_UCHAR) return srgb;
  if (vips_cast_uchar(srgb.get(), &out, nullptr)) return undecodable();
  return Image(out);
}

// The middle of each frame, `cut` in size (or the frame's own size where it is smaller), as the page's
// displays show a picture: object-fit and background-size "cover", centred. libvips' own crop would cut the
// strip of an animation's frames as one picture.
Expected<Image> middle_of_frames(Image image, Box cut) {
  const int width = vips_image_get_width(image.get());
  const int frame = vips_image_get_page_height(image.get());
  const int frames = std::max(1, vips_image_get_height(image.get()) / std::max(1, frame));
  cut = {std::min(cut.width, width), std::min(cut.height, frame)};
  if (cut.width == width && cut.height == frame) return image;
  const int left = (width - cut.width) / 2;
  const int top = (frame - cut.height) / 2;
  std::vector<Image> held;
  std::vector<VipsImage*> pages;
  for (int i = 0; i < frames; ++i) {
    VipsImage* out = nullptr;
    if (vips_extract_area(image.get(), &out, left, i * frame + top, cut.width, cut.height, nullptr))
      return undecodable();
    held.emplace_back(out);
    pages.push_back(out);
  }
  if (frames == 1) return std::move(held.front());
  VipsImage* out = nullptr;
  if (vips_arrayjoin(pages.data(), &out, frames, "across", 1, nullptr)) return undecodable();
  Image joined(out);
  vips_image_set_int(joined.get(), VIPS_META_PAGE_HEIGHT, cut.height);
  return joined;
}

}  // namespace

Expected<void> start_decoding(const char* program) {
  if (VIPS_INIT(program)) return failure("the picture library did not start: " + vips_reason());
  // One thread, so that what a decode holds is what the memory limit was chosen for; no operation cache:
  // a decoder sees one picture.
  vips_concurrency_set(1);
  vips_cache_set_max(0);
  vips_block_untrusted_set(TRUE);
  vips_operation_block_set("VipsForeignLoad", TRUE);
  for (const char* loader : {"VipsForeignLoadPngBuffer", "VipsForeignLoadJpegBuffer", "VipsForeignLoadNsgifBuffer",
                             "VipsForeignLoadWebpBuffer"})
    vips_operation_block_set(loader, FALSE);
  return {};
}

Box cut_size(int width, int height, Box box) {
  if (width <= 0 || height <= 0 || box.width <= 0 || box.height <= 0) return {1, 1};
  if (width >= box.width && height >= box.height) return box;
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  const auto bw = static_cast<std::uint64_t>(box.width);
  const auto bh = static_cast<std::uint64_t>(box.height);
  // The box shrunk until the picture covers it: the side of the picture that is shorter for the box's aspect
  // binds, the other is the box's aspect of it, rounded to the nearest pixel.
  const auto within = [](std::uint64_t v, std::uint64_t most) {
    return static_cast<int>(std::clamp<std::uint64_t>(v, 1, most));
  };
  if (w * bh <= h * bw) return {width, within((bh * w + bw / 2) / bw, h)};
  return {within((bw * h + bh / 2) / bh, w), height};
}

Expected<Copy> decode_copy(std::string_view bytes, Box box) {
  const auto format = sniff(bytes);
  if (!format) return failure("not a PNG, JPEG, GIF or WebP picture");
  void* data = const_cast<char*>(bytes.data());

  // The header alone: sizes, frames and orientation, nothing decoded yet.
  Image header(vips_image_new_from_buffer(data, bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                          VIPS_FAIL_ON_ERROR, nullptr));
  if (!header) return undecodable();
  const int width = vips_image_get_width(header.get());
  const int height = vips_image_get_page_height(header.get());
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels > kMaxPicturePixels)
    return failure("the picture has " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels, more than the " + std::to_string(kMaxPicturePixels / (1024 * 1024)) +
                   " megapixels a picture may have");
  const bool turned = vips_image_get_orientation_swap(header.get());
  const Box upright = turned ? Box{height, width} : Box{width, height};
  const Box size = cut_size(upright.width, upright.height, box);

  const bool may_move = *format == Format::gif || *format == Format::webp;
  const auto frames = static_cast<std::uint64_t>(std::max(1, may_move ? vips_image_get_n_pages(header.get()) : 1));
  const auto copy_pixels = static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height);
  const bool moves =
      frames > 1 && frames * copy_pixels <= kAnimationBudget && frames * pixels <= kAnimationDecodeBudget;
  header.reset();

  VipsImage* out = nullptr;
  // The loader's own options: libvips 8.14's thumbnail does not pass its fail_on on to the loader, and left
  // to itself the loader recovers a damaged body into a blank picture with a warning. Benign warnings (a few
  // stray bytes between markers) still decode.
  const char* load_options = moves ? "[fail_on=error,n=-1]" : "[fail_on=error]";
  // Shrunk until it covers the cut: the side that binds is given exactly, the other left to follow the
  // picture's aspect. The picture already covers the cut, so nothing is enlarged.
  const bool height_binds = static_cast<std::uint64_t>(upright.width) * static_cast<std::uint64_t>(size.height) >=
                            static_cast<std::uint64_t>(upright.height) * static_cast<std::uint64_t>(size.width);
  if (vips_thumbnail_buffer(data, bytes.size(), &out, height_binds ? kUnbounded : size.width, "height",
                            height_binds ? size.height : kUnbounded, "size", VIPS_SIZE_DOWN, "option_string",
                            load_options, nullptr))
    return undecodable();
  auto middle = middle_of_frames(Image(out), size);
  if (!middle) return std::unexpected(middle.error());
  auto copy = as_srgb(std::move(*middle));
  if (!copy) return std::unexpected(copy.error());
  // Where and with what a photo was taken is nobody else's business.
  for (const char* field : {VIPS_META_EXIF_NAME, VIPS_META_XMP_NAME, VIPS_META_IPTC_NAME})
    vips_image_remove(copy->get(), field);

  Copy answer;
  answer.width = vips_image_get_width(copy->get());
  answer.height = vips_image_get_page_height(copy->get());
  answer.frames = std::max(1, vips_image_get_height(copy->get()) / std::max(1, answer.height));
  void* encoded = nullptr;
  std::size_t length = 0;
  // Encoding pulls the pixels through the whole chain: a body that does not decode fails here.
  const int failed =
      answer.frames > 1
          ? vips_webpsave_buffer(copy->get(), &encoded, &length, "Q", 85, "effort", 2, "strip", TRUE, nullptr)
          : vips_pngsave_buffer(copy->get(), &encoded, &length, "compression", 6, "strip", TRUE, nullptr);
  if (failed) return undecodable();
  std::unique_ptr<void, Free> held(encoded);
  answer.type = answer.frames > 1 ? "image/webp" : "image/png";
  answer.bytes.assign(static_cast<const char*>(encoded), length);
  return answer;
}

}  // namespace tarvo::pictures
