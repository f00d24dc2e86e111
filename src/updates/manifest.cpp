/*
 * Turns the body of an update response into a Manifest and picks the package entry for a platform
 * from it. read_manifest first parses the body with a check for repeated keys, then validates
 * field by field and stops at the first failure, whose text names the field. The result holds
 * either a map of platform entries or one flat entry, never both filled from the same body.
 * select_platform relies on that split: it searches the map if there is one and otherwise hands
 * out the flat entry.
 */
#include "src/updates/manifest.h"

#include <set>

#include "platform/json.h"
#include "src/updates/url.h"

namespace tarvo::updates {

namespace {

// Scalars are shown with their value, arrays and objects by kind only, so a large container never
// ends up in a failure text.
std::string type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + v.dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "number `" + v.dump() + "`";
  }
}

std::unexpected<std::string> invalid_type(const Json& v, std::string_view expected, std::string_view field) {
  return failure("invalid type: " + type_name(v) + ", expected " + std::string(expected) + " for `" +
                 std::string(field) + "`");
}

// A key given twice, at any depth; the parser itself keeps only the last.
Expected<Json> parse_strict(std::string_view body) {
  // One key set for each object still open, the innermost last, so the same key in two different
  // objects is no repeat.
  std::vector<std::set<std::string>> open;
  std::optional<std::string> repeated;
  Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case Json::parse_event_t::key: {
        std::string key = parsed.get<std::string>();
        // The top level reads "name" as "version".
        if (depth == 1 && key == "name") key = "version";
        // Only the first repeat is remembered and parsing goes on, so a syntax error later in the
        // body is reported in its place. At the top level {"name": "1.0.0", "version": "1.0.0"}
        // counts as a repeated `version`.
        if (!open.empty() && !open.back().insert(key).second && !repeated) repeated = key;
        break;
      }
      default:
        break;
    }
    // Returning true keeps the value; the callback only watches and drops nothing.
    return true;
  };
  Json value;
  try {
    value = Json::parse(body.begin(), body.end(), watch);
  } catch (const Json::exception& e) {
    return failure(std::string("error decoding response body: ") + e.what());
  }
  if (repeated) return failure("duplicate field `" + *repeated + "`");
  return value;
}

// Has three outcomes: a failure for a wrong type, an empty optional for an absent or null key, and
// the text. Callers must test the Expected before the optional inside it.
Expected<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return invalid_type(*it, "a string", key);
  return std::optional<std::string>(it->get<std::string>());
}

Expected<std::string> url_text(const Json& value, std::string_view field) {
  if (!value.is_string()) return invalid_type(value, "a URL string", field);
  std::string text = value.get<std::string>();
  if (auto parsed = check_url(text); !parsed)
    return failure("invalid value for `" + std::string(field) + "`: " + parsed.error());
  // The text is returned as the manifest wrote it; the result of check_url serves only as a
  // verdict.
  return text;
}

// Both fields are looked up before either is validated, so a missing signature is reported ahead
// of a malformed URL. Null counts as missing.
Expected<PlatformEntry> platform_entry(const std::string& key, const Json& value) {
  const std::string where = "platforms." + key;
  if (!value.is_object()) return invalid_type(value, "a platform entry", where);
  auto url = value.find("url");
  if (url == value.end() || url->is_null()) return failure("missing field `url` in `" + where + "`");
  auto signature = value.find("signature");
  if (signature == value.end() || signature->is_null()) return failure("missing field `signature` in `" + where + "`");
  auto url_value = url_text(*url, where + ".url");
  if (!url_value) return std::unexpected(url_value.error());
  if (!signature->is_string()) return invalid_type(*signature, "a string", where + ".signature");
  return PlatformEntry{std::move(*url_value), signature->get<std::string>()};
}

}  // namespace

Expected<Manifest> read_manifest(std::string_view body) {
  auto parsed = parse_strict(body);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& json = *parsed;
  if (!json.is_object()) return invalid_type(json, "an update manifest object", "manifest");

  Manifest out;
  auto version = json.find("version");
  // At most one of the two keys can be present here, because parse_strict has refused a body with
  // both.
  if (version == json.end()) version = json.find("name");
  if (version == json.end() || version->is_null()) return failure("missing field `version`");
  if (!version->is_string()) return invalid_type(*version, "a version string", "version");
  auto parsed_version = platform::parse_version(version->get<std::string>());
  if (!parsed_version) return failure("invalid value for `version`: " + parsed_version.error());
  out.version = std::move(*parsed_version);

  auto notes = optional_text(json, "notes");
  if (!notes) return std::unexpected(notes.error());
  out.notes = std::move(*notes);

  auto pub_date = optional_text(json, "pub_date");
  if (!pub_date) return std::unexpected(pub_date.error());
  // An absent or null date is skipped, but one that is given must parse or the whole manifest
  // fails.
  if (*pub_date) {
    auto date = parse_rfc3339(**pub_date);
    if (!date) return failure("invalid value for `pub_date`: " + date.error());
    out.pub_date = *date;
  }

  auto platforms = json.find("platforms");
  if (platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return invalid_type(*platforms, "a map of platform entries", "platforms");
    std::map<std::string, PlatformEntry> entries;
    // Entries are validated for all platforms, not just the one this program runs on: a single bad
    // entry rejects the manifest.
    for (const auto& [key, value] : platforms->items()) {
      auto entry = platform_entry(key, value);
      if (!entry) return std::unexpected(entry.error());
      entries.emplace(key, std::move(*entry));
    }
    out.platforms = std::move(entries);
    // A `platforms` object, even an empty one, ends the reading here, so a top-level `url` and
    // `signature` beside it are ignored.
    return out;
  }

  // Without platforms one package serves every platform.
  auto url = json.find("url");
  if (url == json.end() || url->is_null()) return failure("the `url` field was not set on the updater response");
  auto url_value = url_text(*url, "url");
  if (!url_value) return std::unexpected(url_value.error());
  auto signature = json.find("signature");
  if (signature == json.end() || signature->is_null())
    return failure("the `signature` field was not set on the updater response");
  if (!signature->is_string()) return invalid_type(*signature, "a string", "signature");
  out.flat = PlatformEntry{std::move(*url_value), signature->get<std::string>()};
  return out;
}

// The order of `keys` is the order of preference: with "linux-x86_64-elf" before "linux-x86_64",
// the general entry is used only if the specific one is absent. A flat entry is returned without
// comparing keys, though an empty key list still fails.
Expected<PlatformEntry> select_platform(const Manifest& manifest, const std::vector<std::string>& keys) {
  if (!manifest.platforms) {
    if (!keys.empty()) return manifest.flat;
  } else {
    for (const auto& key : keys) {
      auto it = manifest.platforms->find(key);
      if (it != manifest.platforms->end()) return it->second;
    }
  }
  // Lists the keys that were tried, quoted and in lookup order, as in ["linux-x86_64-elf",
  // "linux-x86_64"].
  std::string list;
  for (const auto& key : keys) {
    if (!list.empty()) list += ", ";
    list += "\"" + key + "\"";
  }
  return failure("None of the fallback platforms `[" + list + "]` were found in the response `platforms` object");
}

}  // namespace tarvo::updates
