#pragma once

// JPEGs whose markers tell what they cost: photos with grain (so their entropy-coded data holds stuffed
// 0xFF 0x00 bytes), stored progressive or with restart markers, and what a picture made to cost adds to
// them: scans repeated far past any real photo's, and Exif blocks one after another. And a photo as a camera
// takes one, for what its copy weighs.

#include <string>

namespace tarvo::testing {

struct JpegForm {
  bool progressive = false;
  int restart_interval = 0;  // MCUs between restart markers; none for 0
};

// A `width` x `height` JPEG, its left half reddish and its right half bluish with grain over both, without
// Exif.
[[nodiscard]] std::string grainy_jpeg(int width, int height, JpegForm form = {});

// A `width` x `height` JPEG of soft clouds of colour with a little grain, as a photo's smooth surfaces are,
// at a camera's quality, with the EXIF orientation given.
[[nodiscard]] std::string photo_jpeg(int width, int height, int orientation = 1);

// A `side` x `side` grey progressive JPEG (side a multiple of 8) of one DC scan and `scans` - 1 AC scans
// that are all alike and all valid: every block empty, told in runs of up to 32,767 blocks. A few bytes a
// scan, and a pass over every block for each.
[[nodiscard]] std::string grey_jpeg_of_scans(int scans, int side);

// The JPEG with its last scan (header and entropy-coded data) given `times` more times before its end.
[[nodiscard]] std::string with_last_scan_repeated(const std::string& jpeg, int times);

// An APP1 Exif segment whose first directory gives the orientation; with `looping`, that directory's next
// points back at itself, as a block made to hold a reader in a circle does.
[[nodiscard]] std::string exif_segment(int orientation, bool looping = false);

// The JPEG with the segments put right after its start-of-image marker, in order.
[[nodiscard]] std::string with_segments_first(const std::string& jpeg, const std::string& segments);

}  // namespace tarvo::testing
