#include "platform/facilities/posix_path.h"

namespace tarvo::platform::posix_path {

namespace {

// Strips trailing separators but leaves a lone "/".
std::string_view trim_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> kept;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);  // a relative path may climb above its start
      }
      continue;  // an absolute path cannot climb above the root
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  if (out.empty()) return absolute ? "/" : (trailing ? "./" : ".");
  if (trailing && out != "/") out += '/';
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::string combined;
  bool absolute = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    combined = combined.empty() ? *it : *it + "/" + combined;
    absolute = is_absolute(*it);
  }
  if (!absolute) combined = combined.empty() ? std::string(cwd) : std::string(cwd) + "/" + combined;
  std::string out = normalize(combined);
  return std::string(trim_trailing_slashes(out));
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  std::string_view trimmed = trim_trailing_slashes(path);
  if (trimmed == "/") return "/";
  std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view head = trim_trailing_slashes(trimmed.substr(0, slash));
  if (head.empty()) return "/";
  return std::string(head);
}

std::string basename(std::string_view path, std::string_view ext) {
  std::string_view trimmed = trim_trailing_slashes(path);
  if (trimmed == "/") return "";
  std::size_t slash = trimmed.rfind('/');
  std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (!ext.empty() && name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext)
    name.remove_suffix(ext.size());
  return std::string(name);
}

std::string extname(std::string_view path) {
  std::string name = basename(path);
  if (name == "..") return "";
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot);
}

}  // namespace tarvo::platform::posix_path
