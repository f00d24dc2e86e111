/*
 * Recognizes a package by its leading bytes and builds the texts an installer is started with. The
 * TargetPlatform tables steer detect_package_kind, so the same bytes can be accepted for one
 * platform and refused for the other. For the two Windows kinds, forwarded arguments go through
 * the matching quoting function into a parameter list, which join_parameters turns into one string
 * without quoting anything further. The functions only compute values: writing files and starting
 * processes is left to the caller.
 */
#include "src/updates/installer.h"

#include <algorithm>
#include <array>

#include "platform/utf8.h"

namespace tarvo::updates {

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> magic) {
  // The size test comes first, so a package shorter than the magic is refused without reading past
  // its end.
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

bool is_kind(std::span<const std::uint8_t> bytes, PackageKind kind) {
  switch (kind) {
    case PackageKind::zip:
      return starts_with(bytes, {0x50, 0x4B, 0x03, 0x04}) || starts_with(bytes, {0x50, 0x4B, 0x05, 0x06}) ||
             starts_with(bytes, {0x50, 0x4B, 0x07, 0x08}) ||
             starts_with(bytes, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04});
    case PackageKind::nsis:
      return starts_with(bytes, {0x4D, 0x5A});
    case PackageKind::msi:
      return starts_with(bytes, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1});
    case PackageKind::elf:
      return starts_with(bytes, {0x7F, 0x45, 0x4C, 0x46});
  }
  return false;
}

// Arguments reach the installer as text: bytes that are not UTF-8 become U+FFFD.
std::string as_text(std::string_view argument) { return platform::replace_invalid_utf8(argument); }

}  // namespace

InstallMode install_mode_from(std::optional<std::string_view> text) {
  // The match is exact, case included: "Quiet" ends up as passive.
  if (text == "basicUi") return InstallMode::basic_ui;
  if (text == "quiet") return InstallMode::quiet;
  return InstallMode::passive;
}

const TargetPlatform& windows_platform() {
  static const TargetPlatform platform{
      {"windows-x86_64-nsis", "windows-x86_64"},
      {PackageKind::zip, PackageKind::nsis, PackageKind::msi},
      {"exe", "msi"},
      false,
  };
  return platform;
}

// Linux runs an ELF installer, alone or as the first ELF file at the top of a ZIP archive.
const TargetPlatform& linux_platform() {
  static const TargetPlatform platform{
      {"linux-x86_64-elf", "linux-x86_64"},
      {PackageKind::zip, PackageKind::elf},
      {},
      true,
  };
  return platform;
}

const TargetPlatform& build_platform() {
#if defined(_WIN32)
  return windows_platform();
#else
  return linux_platform();
#endif
}

std::optional<PackageKind> detect_package_kind(std::span<const std::uint8_t> bytes, const TargetPlatform& platform) {
  // The order of `kinds` decides if a package could match more than one; nothing matching yields
  // no kind, which callers must handle before using the bytes.
  for (PackageKind kind : platform.kinds)
    if (is_kind(bytes, kind)) return kind;
  return std::nullopt;
}

// Backslashes are held back until the next character shows what they mean: only a run before a
// quote is doubled. say "hi" becomes "say \"hi\"", while a\b stays a\b. An empty argument is
// enclosed, as it would otherwise vanish from the command line.
std::string quote_nsis_argument(std::string_view raw) {
  const std::string arg = as_text(raw);
  const bool enclose = arg.empty() || arg.find_first_of(" \t/") != std::string::npos;
  std::string out;
  if (enclose) out += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // The run before a quote is doubled and the quote itself escaped.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(enclose ? backslashes * 2 : backslashes, '\\');
  if (enclose) out += '"';
  return out;
}

// The result lands inside a quoted property value, where a doubled quote stands for one quote.
// Enclosing quotes are therefore written as two and a quote within the argument as four; an empty
// argument becomes an enclosed nothing, also four.
std::string quote_msi_argument(std::string_view raw) {
  const std::string arg = as_text(raw);
  if (arg.empty()) return "\"\"\"\"";
  if (arg.find_first_of(" \"") == std::string::npos) return arg;
  std::string escaped;
  for (char c : arg) {
    if (c == '"')
      escaped += "\"\"\"\"";
    else
      escaped += c;
  }
  if (escaped.starts_with("-")) {
    // For an option with a value only the part after the first '=' is enclosed: --name=a b becomes
    // --name=""a b"". Without a '=' the whole argument is.
    if (const std::size_t eq = escaped.find('='); eq != std::string::npos)
      return escaped.substr(0, eq) + "=\"\"" + escaped.substr(eq + 1) + "\"\"";
  }
  return "\"\"" + escaped + "\"\"";
}

std::vector<std::string> nsis_parameters(InstallMode mode, const std::vector<std::string>& forwarded,
                                         const std::vector<std::string>& installer_args) {
  std::vector<std::string> out;
  // basic_ui matches neither line and so adds no mode switch.
  if (mode == InstallMode::quiet) out = {"/S", "/R"};
  if (mode == InstallMode::passive) out = {"/P", "/R"};
  out.emplace_back("/UPDATE");
  out.emplace_back("/ARGS");
  for (const auto& arg : forwarded) out.push_back(quote_nsis_argument(arg));
  // These are appended as they stand, unlike the forwarded ones, so they must already be quoted
  // where they need it.
  out.insert(out.end(), installer_args.begin(), installer_args.end());
  return out;
}

std::vector<std::string> msi_parameters(std::string_view package_path, InstallMode mode,
                                        const std::vector<std::string>& forwarded,
                                        const std::vector<std::string>& installer_args) {
  std::string quoted_path(1, '"');
  quoted_path.append(package_path);
  quoted_path += '"';
  std::vector<std::string> out{"/i", std::move(quoted_path)};
  switch (mode) {
    case InstallMode::basic_ui:
      out.emplace_back("/qb+");
      break;
    case InstallMode::quiet:
      out.emplace_back("/quiet");
      break;
    case InstallMode::passive:
      out.emplace_back("/passive");
      break;
  }
  out.emplace_back("/promptrestart");
  out.insert(out.end(), installer_args.begin(), installer_args.end());
  out.emplace_back("AUTOLAUNCHAPP=True");
  std::string launch;
  for (const auto& arg : forwarded) {
    // quote_msi_argument never returns an empty text, so an empty `launch` means that no argument
    // was added yet.
    if (!launch.empty()) launch += ' ';
    launch += quote_msi_argument(arg);
  }
  // All forwarded arguments share this one parameter; with none it is still passed, as
  // LAUNCHAPPARGS="".
  out.push_back("LAUNCHAPPARGS=\"" + launch + "\"");
  return out;
}

std::string join_parameters(const std::vector<std::string>& parameters) {
  std::string out;
  for (const auto& p : parameters) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

std::string temp_folder_prefix(std::string_view package_name, std::string_view version) {
  return std::string(package_name) + "-" + std::string(version) + "-updater-";
}

std::string installer_file_name(std::string_view package_name, std::string_view version, PackageKind kind) {
  std::string name = std::string(package_name) + "-" + std::string(version) + "-installer";
  if (kind == PackageKind::nsis) name += ".exe";
  if (kind == PackageKind::msi) name += ".msi";
  return name;
}

std::string msiexec_path(const char* systemroot) {
  if (systemroot && platform::is_valid_utf8(systemroot)) return std::string(systemroot) + "\\System32\\msiexec.exe";
  return "msiexec.exe";
}

}  // namespace tarvo::updates
