#pragma once

#include <filesystem>

namespace tarvo::platform {

// The application's data folder holds the user's local database, the catalog and the webview's
// storage (with the session token when the user asked to be remembered): other local users have
// no business reading any of it.

// Creates `folder` (and missing parents, with the usual mode) so that it is readable by its
// owner only, and tightens it to that when it already exists. False when it cannot be made, or
// made private (one of another user's is left as it is and counts as made).
bool make_private_folder(const std::filesystem::path& folder);

// Takes the group and other bits off everything under `folder` (symbolic links are not
// followed). The webview writes its storage with the usual modes; inside the private data folder
// nobody else can reach it, and from the next start on it is private itself too. False when the
// folder could not be walked or something in it could not be tightened.
bool tighten_tree(const std::filesystem::path& folder);

// Creates `file` empty with mode 0600 unless it exists; an existing file keeps its mode.
void create_private_file(const std::filesystem::path& file);

}  // namespace tarvo::platform
