/*
 * Unpacks a Zip archive held in memory into a folder. read_zip_directory finds the end record from
 * the back and turns the central directory into entries; extract_zip checks the names and link
 * flags of all of them before extract_entry writes the first. Sizes, checksum and method come from
 * the directory, while the local header only tells where the data starts. Nothing is removed on
 * failure, so files already written stay in the folder.
 */
#include "src/updates/zip_archive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace tarvo::updates {

namespace {

// Signatures are read low byte first: 0x06054b50 lies in the file as 50 4b 05 06.
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndRecordSize = 22;

std::unexpected<std::string> invalid(const std::string& why) { return failure("invalid Zip archive: " + why); }

// Little-endian reads without a bounds check: callers make sure that 2 bytes, or 4 for u32, are
// there from `at` on.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  // Widened before shifting: a byte of 0x80 or more shifted by 24 would not fit an int.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Names that could land outside the folder or through a link are refused outright.
Expected<void> check_name(const std::string& name) {
  if (name.empty()) return invalid("an entry has an empty name");
  if (name.find('\0') != std::string::npos) return invalid("an entry name contains a NUL byte");
  if (name.find('\\') != std::string::npos) return invalid("entry \"" + name + "\" uses a backslash in its path");
  if (name.front() == '/') return invalid("entry \"" + name + "\" has an absolute path");
  if (name.size() >= 2 && name[1] == ':') return invalid("entry \"" + name + "\" has an absolute path");
  std::size_t start = 0;
  // Whole parts are compared, so "a/../b" is refused while "a..b" passes.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view part(name.data() + start, end - start);
    if (part == "..") return invalid("entry \"" + name + "\" points outside the archive's folder");
    start = end + 1;
  }
  return {};
}

// Closes the file on every early return and ignores what close answers; the success path takes the
// descriptor out and closes it itself.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::unexpected<std::string> system_error(const std::string& what, int err) {
  return failure(what + ": " + std::strerror(err));
}

Expected<void> write_all(int fd, const std::uint8_t* data, std::size_t size, const std::string& name) {
  while (size > 0) {
    // A write may take fewer bytes than asked; the loop goes on from there, and an interrupted
    // call is repeated.
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error("failed to write \"" + name + "\"", errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// Creates the folders named before the last slash: "a/b/c.txt" and "a/b/" both give a and a/b.
// `folder` itself must exist already, and ".." is not handled here but ruled out by check_name.
Expected<void> make_dirs(const std::filesystem::path& folder, const std::string& relative) {
  std::filesystem::path at = folder;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = relative.find('/', start);
    if (slash == std::string::npos) break;
    const std::string part = relative.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    at /= part;
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
      return system_error("failed to create \"" + at.string() + "\"", errno);
    struct stat st {};
    // Only real folders of this extraction: never through something that is not a folder.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return invalid("\"" + relative + "\" is not below a folder of the archive");
  }
  return {};
}

Expected<void> extract_entry(std::span<const std::uint8_t> archive, const ZipEntry& entry,
                             const std::filesystem::path& folder) {
  if (entry.directory) return make_dirs(folder, entry.name);
  if (Expected<void> s = make_dirs(folder, entry.name); !s) return s;
  if (entry.flags & 0x1) return failure("unsupported Zip archive: entry \"" + entry.name + "\" is encrypted");
  if (entry.method != 0 && entry.method != 8)
    return failure("unsupported Zip archive: entry \"" + entry.name + "\" uses compression method " +
                   std::to_string(entry.method));
  const std::uint64_t at = entry.local_header;
  if (at + 30 > archive.size() || u32(archive, at) != kLocalHeader)
    return invalid("the local header of \"" + entry.name + "\" is missing");
  // Both lengths are taken from the local header, whose extra field may differ in length from the
  // directory's.
  const std::uint64_t data = at + 30 + u16(archive, at + 26) + u16(archive, at + 28);
  // The size is compared with the bytes that are left; the subtraction cannot wrap because `data`
  // is tested first.
  if (data > archive.size() || entry.compressed_size > archive.size() - data)
    return invalid("the data of \"" + entry.name + "\" runs past the end of the archive");
  const std::uint8_t* source = archive.data() + data;

  const std::filesystem::path target = folder / entry.name;
  // O_EXCL refuses a target that exists, a link included, so a repeated name fails instead of
  // overwriting the earlier file.
  Fd out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.fd < 0) return system_error("failed to create \"" + target.string() + "\"", errno);

  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t written = 0;
  if (entry.method == 0) {
    // Only compressed_size was checked against the archive, so this equality also keeps the reads
    // of entry.size bytes in bounds.
    if (entry.compressed_size != entry.size) return invalid("stored entry \"" + entry.name + "\" has two sizes");
    if (Expected<void> s = write_all(out.fd, source, entry.size, entry.name); !s) return s;
    crc = crc32_z(crc, source, entry.size);
    written = entry.size;
  } else {
    z_stream z{};
    // Negative window bits mean raw deflate: Zip entries carry no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return failure("failed to start decompression");
    z.next_in = const_cast<Bytef*>(source);
    z.avail_in = static_cast<uInt>(std::min<std::uint64_t>(entry.compressed_size, UINT32_MAX));
    std::uint64_t left_in = entry.compressed_size - z.avail_in;
    std::vector<std::uint8_t> buffer(64 * 1024);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      rc = inflate(&z, Z_NO_FLUSH);
      // Nothing frees the zlib state by itself, so each exit from this loop has to call
      // inflateEnd.
      if (rc != Z_OK && rc != Z_STREAM_END) {
        inflateEnd(&z);
        return invalid("corrupt deflate stream in \"" + entry.name + "\"");
      }
      const std::size_t produced = buffer.size() - z.avail_out;
      written += produced;
      // Tested before writing, so the piece that goes over never reaches the disk: with 100000
      // bytes recorded, a first 65536 are written and a second full buffer is refused.
      if (written > entry.size) {
        inflateEnd(&z);
        return invalid("entry \"" + entry.name + "\" is larger than its recorded size");
      }
      crc = crc32_z(crc, buffer.data(), produced);
      if (Expected<void> s = write_all(out.fd, buffer.data(), produced, entry.name); !s) {
        inflateEnd(&z);
        return s;
      }
      if (rc != Z_STREAM_END && z.avail_in == 0 && produced == 0) {
        if (left_in == 0) {
          inflateEnd(&z);
          return invalid("the deflate stream of \"" + entry.name + "\" ends early");
        }
        const auto more = static_cast<uInt>(std::min<std::uint64_t>(left_in, UINT32_MAX));
        left_in -= more;
        z.avail_in = more;
      }
    }
    inflateEnd(&z);
  }
  // Too much output was stopped in the loop; too little shows only here.
  if (written != entry.size) return invalid("entry \"" + entry.name + "\" is shorter than its recorded size");
  if (crc != entry.crc32) return invalid("checksum mismatch in \"" + entry.name + "\"");
  // A write the file system defers can still fail here; an installer cut short must not be run.
  const int fd = std::exchange(out.fd, -1);
  if (::close(fd) != 0) return system_error("failed to write \"" + target.string() + "\"", errno);
  // The archive's own modes are not taken over; an installer is made runnable when it is chosen.
  return {};
}

}  // namespace

Expected<std::vector<ZipEntry>> read_zip_directory(std::span<const std::uint8_t> archive) {
  if (archive.size() < kEndRecordSize) return invalid("could not find the central directory end");
  // The end record sits at the very end, before a comment of at most 65535 bytes.
  std::size_t end = archive.size() - kEndRecordSize;
  // The limit of 0 keeps the subtraction from wrapping on small archives: one of 100 bytes is
  // searched from 78 down to 0.
  const std::size_t lowest = archive.size() > kEndRecordSize + 0xFFFF ? archive.size() - kEndRecordSize - 0xFFFF : 0;
  bool found = false;
  for (;;) {
    // The record's comment must end exactly where the archive ends, so the same four bytes inside
    // a comment are passed over unless the length after them happens to fit as well.
    if (u32(archive, end) == kEndOfDirectory && end + kEndRecordSize + u16(archive, end + 20) == archive.size()) {
      found = true;
      break;
    }
    if (end == lowest) break;
    --end;
  }
  if (!found) return invalid("could not find the central directory end");
  if (u16(archive, end + 4) != 0 || u16(archive, end + 6) != 0)
    return failure("unsupported Zip archive: it spans several disks");
  const std::uint16_t count = u16(archive, end + 10);
  const std::uint32_t dir_size = u32(archive, end + 12);
  const std::uint32_t dir_offset = u32(archive, end + 16);
  // These all-ones values say that the real numbers are in Zip64 records.
  if (count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF)
    return failure("unsupported Zip archive: Zip64 is not supported");
  if (dir_size > end) return invalid("the central directory runs past the end record");
  // Bytes before the archive (a "PK00" marker, say) shift every offset it records.
  const std::uint64_t dir_start = end - dir_size;
  if (dir_offset > dir_start) return invalid("the central directory offset is out of range");
  // With the end record at 1000 and a directory of 200 bytes, the directory starts at 800; a
  // recorded offset of 796 then gives a shift of 4.
  const std::uint64_t shift = dir_start - dir_offset;

  std::vector<ZipEntry> entries;
  std::uint64_t at = dir_start;
  for (std::uint16_t i = 0; i < count; ++i) {
    // 46 is the fixed part of an entry; its name, extra field and comment follow.
    if (at + 46 > end || u32(archive, at) != kDirectoryEntry) return invalid("a central directory entry is damaged");
    ZipEntry e;
    const std::uint16_t made_by = u16(archive, at + 4);
    e.flags = u16(archive, at + 8);
    e.method = u16(archive, at + 10);
    e.crc32 = u32(archive, at + 16);
    e.compressed_size = u32(archive, at + 20);
    e.size = u32(archive, at + 24);
    const std::uint16_t name_len = u16(archive, at + 28);
    const std::uint16_t extra_len = u16(archive, at + 30);
    const std::uint16_t comment_len = u16(archive, at + 32);
    const std::uint32_t external = u32(archive, at + 38);
    e.local_header = u32(archive, at + 42) + shift;
    // Looks at the offset as recorded, since adding the shift could hide the marker.
    if (e.compressed_size == 0xFFFFFFFF || e.size == 0xFFFFFFFF || u32(archive, at + 42) == 0xFFFFFFFF)
      return failure("unsupported Zip archive: Zip64 is not supported");
    if (at + 46 + name_len > end) return invalid("a central directory entry is damaged");
    e.name.assign(reinterpret_cast<const char*>(archive.data() + at + 46), name_len);
    e.directory = !e.name.empty() && e.name.back() == '/';
    const unsigned host = made_by >> 8;
    // A Unix link with mode 0777 has 0xA1FF here, and its file type bits, 0xA000, are S_IFLNK.
    const unsigned mode = external >> 16;
    // Unix (3) and macOS (19) keep the file type in the upper half of the external attributes.
    e.link = (host == 3 || host == 19) && (mode & S_IFMT) == S_IFLNK;
    at += 46ULL + name_len + extra_len + comment_len;
    entries.push_back(std::move(e));
  }
  return entries;
}

Expected<void> extract_zip(std::span<const std::uint8_t> archive, const std::filesystem::path& folder) {
  auto entries = read_zip_directory(archive);
  if (!entries) return std::unexpected(entries.error());
  // A full pass before the first write, so a bad name or a link in the last entry leaves the
  // folder untouched.
  for (const ZipEntry& e : *entries) {
    if (Expected<void> s = check_name(e.name); !s) return s;
    if (e.link) return invalid("entry \"" + e.name + "\" is a link");
  }
  for (const ZipEntry& e : *entries)
    if (Expected<void> s = extract_entry(archive, e, folder); !s) return s;
  return {};
}

}  // namespace tarvo::updates
