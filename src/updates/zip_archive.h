#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/expected.h"

namespace tarvo::updates {

struct ZipEntry {
  std::string name;  // as stored, "/" separated
  bool directory = false;
  bool link = false;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header = 0;  // offset within the bytes given
};

// The central directory of an archive held in memory.
[[nodiscard]] Expected<std::vector<ZipEntry>> read_zip_directory(std::span<const std::uint8_t> archive);

// Extracts every entry below `folder`, which must exist. Entries with absolute names, ".."
// parts or links are refused before anything is written; files are created exclusively.
[[nodiscard]] Expected<void> extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder);

}  // namespace tarvo::updates
