/*
 * Checks the way from a downloaded package's bytes to the request that starts its installer. The
 * first tests take one piece each: the kind of package, argument quoting, parameter text, file
 * names. The later ones pass whole packages to prepare_installer with an update from update_for,
 * then compare the LaunchRequest with what landed in a TempRoot. ZipBuilder makes the archives in
 * memory, including ones that must be refused. Starting a program is tested last, with requests
 * that must fail.
 */
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "src/updates/install.h"
#include "src/updates/installer.h"
#include "src/updates/zip_archive.h"

namespace {

namespace fs = std::filesystem;
using namespace tarvo::updates;
using Bytes = std::vector<std::uint8_t>;

// A small ZIP writer for fixtures: stored or deflated entries, with a chosen Unix mode.
class ZipBuilder {
 public:
  // Appends one entry to both halves of the archive at once: header, name and data to body_, the
  // matching directory record to dir_. The order of the calls is therefore the archive's order,
  // which the first-installer tests depend on.
  ZipBuilder& add(const std::string& name, const std::string& data, bool compress = false, unsigned mode = 0100644) {
    Bytes stored(data.begin(), data.end());
    if (compress) {
      z_stream z{};
      // Negative window bits ask for a raw deflate stream, with no zlib header or checksum around
      // it, which is what a ZIP entry holds.
      deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      // Room for the worst case lets the single Z_FINISH call below complete; the buffer is cut to
      // total_out afterwards.
      Bytes out(deflateBound(&z, data.size()) + 16);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      z.avail_in = static_cast<uInt>(data.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, Z_FINISH);
      out.resize(z.total_out);
      deflateEnd(&z);
      stored = out;
    }
    // A ZIP checksum covers the original data, so it is taken from data and not from the deflated
    // bytes.
    const std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    // Taken before the local header is written, so it points at the header's first byte.
    const std::uint32_t offset = static_cast<std::uint32_t>(body_.size());
    const std::uint16_t method = compress ? 8 : 0;
    put32(body_, 0x04034b50);
    // Flags of zero promise that the checksum and sizes stand in this header rather than after the
    // data. Time and date are zero, which keeps the output the same on each run.
    put16(body_, 20), put16(body_, 0), put16(body_, method), put16(body_, 0), put16(body_, 0);
    put32(body_, crc), put32(body_, static_cast<std::uint32_t>(stored.size()));
    put32(body_, static_cast<std::uint32_t>(data.size()));
    put16(body_, static_cast<std::uint16_t>(name.size())), put16(body_, 0);
    body_.insert(body_.end(), name.begin(), name.end());
    body_.insert(body_.end(), stored.begin(), stored.end());

    put32(dir_, 0x02014b50);
    // The high byte 3 marks the entry as made on Unix; without it a reader has no reason to take
    // the attributes below as a file mode.
    put16(dir_, (3 << 8) | 20), put16(dir_, 20), put16(dir_, 0), put16(dir_, method), put16(dir_, 0), put16(dir_, 0);
    put32(dir_, crc), put32(dir_, static_cast<std::uint32_t>(stored.size()));
    put32(dir_, static_cast<std::uint32_t>(data.size()));
    put16(dir_, static_cast<std::uint16_t>(name.size())), put16(dir_, 0), put16(dir_, 0), put16(dir_, 0);
    // The Unix mode goes in the upper half of the external attributes: the link row's 0120777 is
    // 0xA1FF and becomes 0xA1FF0000.
    put16(dir_, 0), put32(dir_, mode << 16), put32(dir_, offset);
    dir_.insert(dir_.end(), name.begin(), name.end());
    ++count_;
    return *this;
  }
  // Joins prefix, entries, directory and end record without changing the builder.
  [[nodiscard]] Bytes bytes(const Bytes& prefix = {}) const {
    Bytes out = prefix;
    out.insert(out.end(), body_.begin(), body_.end());
    // Offsets do not count the prefix. Behind the four-byte PK00 marker each recorded offset is 4
    // lower than the real position, so a reader has to allow for the shift.
    const std::uint32_t dir_offset = static_cast<std::uint32_t>(body_.size());
    out.insert(out.end(), dir_.begin(), dir_.end());
    // The end record takes 22 bytes. The entry count is written twice, for this disk and for the
    // whole archive, and the last field says there is no comment.
    put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, count_), put16(out, count_);
    put32(out, static_cast<std::uint32_t>(dir_.size())), put32(out, dir_offset), put16(out, 0);
    return out;
  }

 private:
  static void put16(Bytes& b, unsigned v) {
    b.push_back(v & 0xff);
    b.push_back((v >> 8) & 0xff);
  }
  static void put32(Bytes& b, std::uint32_t v) {
    // Lowest byte first, as ZIP wants: 0x04034b50 comes out as 50 4B 03 04, the bytes of the first
    // row in the kinds test.
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff);
  }
  Bytes body_;
  Bytes dir_;
  std::uint16_t count_ = 0;
};

const Bytes kElf{0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
const Bytes kMz{'M', 'Z', 0x90, 0};
// One byte longer than the shortest accepted signature: the cut row below keeps seven bytes and
// must not be recognised.
const Bytes kMsi{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0};

// A private folder for one test, removed with its contents at the end, so counting its entries
// shows just what that test left.
struct TempRoot {
  fs::path path;
  TempRoot() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a string of its own that can
    // be written to.
    std::string pattern = (fs::temp_directory_path() / "tarvo-install-test-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempRoot() { fs::remove_all(path); }
  [[nodiscard]] std::vector<fs::path> entries() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path());
    return out;
  }
};

AvailableUpdate update_for(const TargetPlatform& platform, const std::string& version = "0.2.9") {
  AvailableUpdate u;
  // The version text must parse, as the result is used unchecked. A leading v is accepted and does
  // not reach the file names: v0.3.0 gives Tarvo-0.3.0.
  u.version = *parse_version(version);
  u.current_version = "0.2.8";
  u.settings.package_name = "Tarvo";
  u.settings.install_mode = InstallMode::passive;
  // Just the address is kept, so the platform must outlive the update.
  u.settings.platform = &platform;
  return u;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(UpdateInstall, KindsComeFromTheFirstBytesInTableOrder) {
  struct Case {
    const char* what;
    Bytes bytes;
    // No value means the bytes are no package for that platform.
    std::optional<PackageKind> windows;
    std::optional<PackageKind> linux_kind;
  };
  // Each signature is also tried one byte short. The PK00 marker counts only with a full local
  // header signature behind it: eight bytes are accepted, seven are not. MZ needs just its two
  // bytes.
  const std::vector<Case> cases = {
      {"zip local header", {0x50, 0x4B, 0x03, 0x04}, PackageKind::zip, PackageKind::zip},
      {"empty zip", {0x50, 0x4B, 0x05, 0x06, 0}, PackageKind::zip, PackageKind::zip},
      {"spanned zip", {0x50, 0x4B, 0x07, 0x08}, PackageKind::zip, PackageKind::zip},
      {"PK00 marker", {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}, PackageKind::zip, PackageKind::zip},
      {"PK00 marker cut", {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}, std::nullopt, std::nullopt},
      {"zip too short", {0x50, 0x4B, 0x03}, std::nullopt, std::nullopt},
      {"executable", kMz, PackageKind::nsis, std::nullopt},
      {"MZ alone", {'M', 'Z'}, PackageKind::nsis, std::nullopt},
      {"M alone", {'M'}, std::nullopt, std::nullopt},
      {"msi", kMsi, PackageKind::msi, std::nullopt},
      {"msi cut", Bytes(kMsi.begin(), kMsi.begin() + 7), std::nullopt, std::nullopt},
      {"elf", kElf, std::nullopt, PackageKind::elf},
      {"elf cut", {0x7F, 'E', 'L'}, std::nullopt, std::nullopt},
      {"empty", {}, std::nullopt, std::nullopt},
      {"text", {'h', 'e', 'l', 'l', 'o'}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_package_kind(c.bytes, windows_platform()), c.windows) << c.what;
    EXPECT_EQ(detect_package_kind(c.bytes, linux_platform()), c.linux_kind) << c.what;
  }
}

TEST(UpdateInstall, ForwardedArgumentsAreQuotedByTheInstallersRules) {
  struct Case {
    std::string arg;
    std::string nsis;  // rule A
    // The text ends up inside another quoted value, so the surrounding quotes are doubled and an
    // inner one becomes four. For an option starting with a dash the part up to = stays outside:
    // -x="1" gives -x=, six quotes, 1 and six quotes.
    std::string msi;   // rule B
  };
  // Bytes that are not UTF-8 are replaced under both rules, one replacement character each: the
  // cut sequence of two bytes gives two.
  const std::vector<Case> cases = {
      {"plain", "plain", "plain"},
      {"", "\"\"", "\"\"\"\""},
      {"a b", "\"a b\"", "\"\"a b\"\""},
      {"a\tb", "\"a\tb\"", "a\tb"},
      {"/x", "\"/x\"", "/x"},
      {"-x=\"1\"", "-x=\\\"1\\\"", "-x=\"\"\"\"\"\"1\"\"\"\"\"\""},
      {"-x=a b", "\"-x=a b\"", "-x=\"\"a b\"\""},
      {"x=a b", "\"x=a b\"", "\"\"x=a b\"\""},
      {"a\\\"b", "a\\\\\\\"b", "\"\"a\\\"\"\"\"b\"\""},
      {"a\\b", "a\\b", "a\\b"},
      {"dir\\", "dir\\", "dir\\"},
      {"my dir\\", "\"my dir\\\\\"", "\"\"my dir\\\"\""},
      {"C:/a\\\\", "\"C:/a\\\\\\\\\"", "C:/a\\\\"},
      {std::string("bad\xff"), "bad\xEF\xBF\xBD", "bad\xEF\xBF\xBD"},
      {std::string("cut\xE2\x82"), "cut\xEF\xBF\xBD\xEF\xBF\xBD", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_nsis_argument(c.arg), c.nsis) << c.arg;
    EXPECT_EQ(quote_msi_argument(c.arg), c.msi) << c.arg;
  }
}

TEST(UpdateInstall, ParameterTextsPerModeAndKind) {
  struct Case {
    InstallMode mode;
    const char* nsis;
    const char* msi;
  };
  // The basic mode has no switch of its own for NSIS and also goes without /R, while for MSI each
  // mode has its display switch.
  const std::vector<Case> cases = {
      {InstallMode::passive, "/P /R /UPDATE /ARGS",
       "/i \"C:\\T\\p.msi\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {InstallMode::quiet, "/S /R /UPDATE /ARGS",
       "/i \"C:\\T\\p.msi\" /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
      {InstallMode::basic_ui, "/UPDATE /ARGS",
       "/i \"C:\\T\\p.msi\" /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_parameters(nsis_parameters(c.mode, {}, {})), c.nsis);
    EXPECT_EQ(join_parameters(msi_parameters("C:\\T\\p.msi", c.mode, {}, {})), c.msi);
  }
  // Forwarded arguments are quoted after /ARGS; the configured ones follow as they are, so y z
  // keeps its bare space.
  EXPECT_EQ(join_parameters(nsis_parameters(InstallMode::passive, {"a b", "-v"}, {"/D=x", "y z"})),
            "/P /R /UPDATE /ARGS \"a b\" -v /D=x y z");
  // Configured arguments come before AUTOLAUNCHAPP here, and the forwarded ones share one quoted
  // LAUNCHAPPARGS value. That is why three quotes meet before a b: one opens the value, two belong
  // to the argument.
  EXPECT_EQ(join_parameters(msi_parameters("p.msi", InstallMode::passive, {"a b", "-v"}, {"X=1"})),
            "/i \"p.msi\" /passive /promptrestart X=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"\"a b\"\" -v\"");
  EXPECT_EQ(install_mode_from("basicUi"), InstallMode::basic_ui);
  EXPECT_EQ(install_mode_from("quiet"), InstallMode::quiet);
  EXPECT_EQ(install_mode_from("passive"), InstallMode::passive);
  // With no mode configured, passive is the default.
  EXPECT_EQ(install_mode_from(std::nullopt), InstallMode::passive);
}

TEST(UpdateInstall, NamesComeFromThePackageNameAndTheCanonicalVersion) {
  EXPECT_EQ(temp_folder_prefix("Tarvo", "0.2.9"), "Tarvo-0.2.9-updater-");
  EXPECT_EQ(installer_file_name("Tarvo", "0.2.9", PackageKind::nsis), "Tarvo-0.2.9-installer.exe");
  EXPECT_EQ(installer_file_name("Tarvo", "0.2.9", PackageKind::msi), "Tarvo-0.2.9-installer.msi");
  EXPECT_EQ(installer_file_name("Tarvo", "1.0.0-rc.1+5", PackageKind::elf), "Tarvo-1.0.0-rc.1+5-installer");
  EXPECT_EQ(msiexec_path("C:\\Windows"), "C:\\Windows\\System32\\msiexec.exe");
  // A missing or non-UTF-8 system root gives the bare program name.
  EXPECT_EQ(msiexec_path(nullptr), "msiexec.exe");
  EXPECT_EQ(msiexec_path("C:\\Bad\xff"), "msiexec.exe");
}

TEST(UpdateInstall, AnElfPackageBecomesAPrivateRunnableInstaller) {
  TempRoot root;
  auto request = prepare_installer(update_for(linux_platform(), "v0.3.0"), kElf, {"a b", "--x"}, root.path);
  ASSERT_TRUE(request) << request.error();
  const auto entries = root.entries();
  ASSERT_EQ(entries.size(), 1u);
  const std::string folder_name = entries[0].filename().string();
  EXPECT_TRUE(folder_name.starts_with("Tarvo-0.3.0-updater-")) << folder_name;
  // The six extra characters are the random ending that keeps folders of the same version apart.
  EXPECT_EQ(folder_name.size(), std::string("Tarvo-0.3.0-updater-").size() + 6);
  // The owner has full access and others have none, for the folder as for the program in it.
  EXPECT_EQ(fs::status(entries[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(request->program, entries[0] / "Tarvo-0.3.0-installer");
  EXPECT_EQ(fs::status(request->program).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(read_file(request->program), std::string(kElf.begin(), kElf.end()));
  EXPECT_EQ(request->arguments, (std::vector<std::string>{"a b", "--x"}));
  // On Linux the arguments travel as a list, unquoted, and no command line text is made.
  EXPECT_FALSE(request->windows_parameters);
}

TEST(UpdateInstall, WindowsPackagesGetTheirFileAndCommandLine) {
  TempRoot root;
  auto nsis = prepare_installer(update_for(windows_platform()), kMz, {}, root.path);
  ASSERT_TRUE(nsis) << nsis.error();
  EXPECT_EQ(nsis->program.filename(), "Tarvo-0.2.9-installer.exe");
  EXPECT_EQ(read_file(nsis->program), std::string(kMz.begin(), kMz.end()));
  EXPECT_EQ(nsis->windows_parameters, "/P /R /UPDATE /ARGS");

  ::unsetenv("SYSTEMROOT");
  // SYSTEMROOT was cleared above so that the expected program is the bare name, whatever the
  // machine's environment holds.
  auto msi = prepare_installer(update_for(windows_platform()), kMsi, {}, root.path);
  ASSERT_TRUE(msi) << msi.error();
  EXPECT_EQ(msi->program, "msiexec.exe");
  const fs::path file = msi->folder / "Tarvo-0.2.9-installer.msi";
  EXPECT_EQ(msi->windows_parameters,
            "/i \"" + file.string() + "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(root.entries().size(), 2u);  // each install in a folder of its own
}

TEST(UpdateInstall, ArchivesRunTheirFirstTopLevelInstallerForThePlatform) {
  TempRoot root;
  // Built from iterators because the header ends in a zero byte, where a C string would stop.
  const std::string elf(kElf.begin(), kElf.end());
  struct Case {
    const char* what;
    const TargetPlatform* platform;
    Bytes zip;
    std::string expected;  // the chosen file's name, or "!" and the failure
  };
  // Archive order decides, not the name: zz-installer wins when it comes first. Nested programs
  // are passed over, as lib/helper is, and ./setup counts as top-level. A bad entry fails the
  // whole archive: in a/../../evil the first .. undoes a and the second climbs above the folder.
  const std::vector<Case> cases = {
      {"exe in capitals is not exe", &windows_platform(), ZipBuilder().add("SETUP.EXE", "MZ").bytes(),
       std::string("!") + kBinaryNotFoundText},
      {"nested exe is not looked at", &windows_platform(), ZipBuilder().add("sub/setup.exe", "MZ").bytes(),
       std::string("!") + kBinaryNotFoundText},
      {"exe after other files", &windows_platform(),
       ZipBuilder().add("readme.txt", "hi").add("setup.exe", "MZ", true).bytes(), "setup.exe"},
      {"elf, deflated", &linux_platform(),
       ZipBuilder().add("notes.txt", "hi").add("setup", elf + std::string(5000, 'z'), true).bytes(), "setup"},
      {"several programs: the archive's first", &linux_platform(),
       ZipBuilder().add("zz-installer", elf).add("aa-helper", elf).add("mm-helper", elf).bytes(), "zz-installer"},
      {"several programs, the other order", &linux_platform(),
       ZipBuilder().add("aa-helper", elf).add("mm-helper", elf).add("zz-installer", elf).bytes(), "aa-helper"},
      {"a nested program before the top-level one", &linux_platform(),
       ZipBuilder().add("lib/helper", elf).add("setup", elf).add("tool", elf).bytes(), "setup"},
      {"a \"./\" name is at the top", &linux_platform(), ZipBuilder().add("./setup", elf).add("tool", elf).bytes(),
       "setup"},
      {"elf behind a PK00 marker", &linux_platform(), ZipBuilder().add("setup", elf).bytes(Bytes{'P', 'K', '0', '0'}),
       "setup"},
      {"no elf", &linux_platform(), ZipBuilder().add("setup.sh", "#!/bin/sh").bytes(),
       std::string("!") + kBinaryNotFoundText},
      {"absolute name", &linux_platform(), ZipBuilder().add("/tmp/evil", elf).bytes(),
       "!invalid Zip archive: entry \"/tmp/evil\" has an absolute path"},
      {"dot dot", &linux_platform(), ZipBuilder().add("a/../../evil", elf).bytes(),
       "!invalid Zip archive: entry \"a/../../evil\" points outside the archive's folder"},
      {"link", &linux_platform(), ZipBuilder().add("setup", "/bin/sh", false, 0120777).bytes(),
       "!invalid Zip archive: entry \"setup\" is a link"},
      {"backslash", &windows_platform(), ZipBuilder().add("..\\evil.exe", "MZ").bytes(),
       "!invalid Zip archive: entry \"..\\evil.exe\" uses a backslash in its path"},
      {"cut archive", &linux_platform(),
       [&] {
         Bytes b = ZipBuilder().add("setup", elf).bytes();
         // The end record's last ten bytes hold the directory size, its offset and the comment
         // length, so the signature remains but the record is incomplete.
         b.resize(b.size() - 10);
         return b;
       }(),
       "!invalid Zip archive: could not find the central directory end"},
  };
  for (const auto& c : cases) {
    // Folders of earlier successful rows are still there, so a failure is checked against this
    // count and not against zero.
    const auto before = root.entries().size();
    AvailableUpdate update = update_for(*c.platform);
    auto request = prepare_installer(update, c.zip, {}, root.path);
    if (c.expected.starts_with("!")) {
      ASSERT_FALSE(request) << c.what;
      EXPECT_EQ(request.error(), c.expected.substr(1)) << c.what;
      EXPECT_EQ(root.entries().size(), before) << c.what << ": a failed install leaves nothing behind";
    } else {
      ASSERT_TRUE(request) << c.what << ": " << request.error();
      EXPECT_EQ(request->program.filename(), c.expected) << c.what;
      // The program must lie directly in the install's folder.
      EXPECT_EQ(request->program.parent_path(), request->folder) << c.what;
    }
  }
  // An archived Windows Installer package runs through msiexec, here ahead of an exe listed after it.
  ::unsetenv("SYSTEMROOT");
  auto msi = prepare_installer(update_for(windows_platform()),
                               ZipBuilder().add("tarvo.msi", "x").add("setup.exe", "MZ").bytes(), {}, root.path);
  ASSERT_TRUE(msi) << msi.error();
  EXPECT_EQ(msi->program, "msiexec.exe");
  // An archived package keeps its own name, unlike a bare one, which is named after the package
  // and version.
  EXPECT_EQ(msi->windows_parameters, "/i \"" + (msi->folder / "tarvo.msi").string() +
                                         "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"");
  // Nothing was ever written outside the folders made here.
  EXPECT_FALSE(fs::exists(root.path.parent_path() / "evil"));
}

TEST(UpdateInstall, AnArchiveOfManyProgramsAlwaysRunsItsFirst) {
  TempRoot root;
  const std::string elf(kElf.begin(), kElf.end());
  std::vector<std::string> names = {"setup", "helper", "a", "zz", "tarvo", "install", "b1", "crash-reporter", "x", "m"};
  for (std::size_t rotation = 0; rotation < names.size(); ++rotation) {
    // The list turns before each round, so the first leader is helper and the tenth setup: each of
    // the ten names leads once.
    std::rotate(names.begin(), names.begin() + 1, names.end());
    ZipBuilder zip;
    for (const auto& name : names) zip.add(name, elf);
    auto request = prepare_installer(update_for(linux_platform()), zip.bytes(), {}, root.path);
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->program.filename(), names.front()) << "rotation " << rotation;
  }
}

TEST(UpdateInstall, BadBytesWriteNothing) {
  TempRoot root;
  // The last two are valid packages, but for Windows; on Linux they are refused with the same text
  // as noise.
  for (const Bytes& bad : {Bytes{}, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}, kMz, kMsi}) {
    auto request = prepare_installer(update_for(linux_platform()), bad, {}, root.path);
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error(), kInvalidBinaryText);
  }
  // Not even an empty folder may remain after the four refusals.
  EXPECT_TRUE(root.entries().empty());
}

TEST(UpdateInstall, SpawningReportsAnInstallerThatCannotStart) {
  TempRoot root;
  // The parameters have no value here, as for a Linux request, so the failure comes from starting
  // the program.
  LaunchRequest missing{root.path / "no-such-installer", {}, std::nullopt, root.path};
  auto status = spawn_installer(missing);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "failed to start the installer: No such file or directory");

  const fs::path text = root.path / "not-runnable";
  std::ofstream(text) << "plain text";
  // Without an execute bit the start is refused even for root, so the result does not depend on
  // who runs the tests.
  fs::permissions(text, fs::perms::owner_read | fs::perms::owner_write);
  status = spawn_installer(LaunchRequest{text, {}, std::nullopt, root.path});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "failed to start the installer: Permission denied");

  // This program can normally start; what must be refused here is a request that carries Windows
  // parameter text.
  status = spawn_installer(LaunchRequest{"/bin/true", {}, std::string("/P /R"), root.path});
  ASSERT_FALSE(status);
}

}  // namespace
