#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "src/command_outcome.h"

namespace tarvo::app_catalog {

// One application of the catalog, fields in the order they are read and written.
struct AppEntry {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::string path;

  friend bool operator==(const AppEntry&, const AppEntry&) = default;
};

inline constexpr std::string_view kCatalogFileName = "catalog.json";

// Written when the catalog file does not exist yet; never over an existing file.
inline constexpr std::string_view DEFAULT_CATALOG =
    "[\n"
    "  {\n"
    "    \"id\": \"notepad\",\n"
    "    \"name\": \"Notepad\",\n"
    "    \"description\": \"Windows Notepad\",\n"
    "    \"icon\": \"\xF0\x9F\x93\x9D\",\n"
    "    \"path\": \"C:\\\\Windows\\\\System32\\\\notepad.exe\"\n"
    "  }\n"
    "]";

// The catalog in `data_dir` (empty: the folder could not be resolved), creating the default
// file on first use. Answers the entries as a JSON array or a "read catalog: " / "parse
// catalog: " failure.
[[nodiscard]] host::Outcome read_catalog(const std::filesystem::path& data_dir);
[[nodiscard]] host::Outcome read_catalog(platform::AppHandle& app);

}  // namespace tarvo::app_catalog
