#pragma once

#include <string>
#include <string_view>
#include <vector>

// Lexical path arithmetic with POSIX rules ("/" only, no file-system access), the way the
// page's path helpers expect it.
namespace tarvo::platform::posix_path {

[[nodiscard]] bool is_absolute(std::string_view path);
// Collapses repeated separators, "." and "..": keeps a trailing "/", answers "." for "".
[[nodiscard]] std::string normalize(std::string_view path);
// Joins the non-empty parts with "/" and normalizes; "." when nothing is left.
[[nodiscard]] std::string join(const std::vector<std::string>& parts);
// Works from the last part back until an absolute path forms, starting from `cwd` if none
// does; normalized, without a trailing "/" (except the root).
[[nodiscard]] std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
[[nodiscard]] std::string dirname(std::string_view path);
// The last part; `ext` is cut from its end when it matches and is not the whole name.
[[nodiscard]] std::string basename(std::string_view path, std::string_view ext = {});
// From the last "." of the last part: "" for "name", ".bashrc" or "..", "." for "name.".
[[nodiscard]] std::string extname(std::string_view path);

}  // namespace tarvo::platform::posix_path
