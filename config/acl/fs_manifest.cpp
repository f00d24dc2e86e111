/*
 * Assembles the file-system manifest in one PermissionManifest passed by reference from step to
 * step. Command permissions and bundles go in first, then the per-directory scopes and the access
 * sets that pair those scopes with bundles. Everything is tied together by identifier strings, so
 * a bundle, scope or set renamed in one place has to be renamed wherever it is listed as a member.
 */
#include "config/acl/manifest_building.h"

namespace tarvo::acl {

PermissionManifest fs_manifest() {
  PermissionManifest fs;
  // These are names only: the first two are permissions added below, while "deny-default" is
  // itself a set, added just before the return.
  fs.default_set = default_set({"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"});

  // read_text_file_lines and write_file are absent because their pairs are written by hand below;
  // listing them here too would produce the same identifiers twice.
  add_command_pairs(fs, {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read",
                         "read_dir", "read_file", "read_text_file", "read_text_file_lines_next", "remove",
                         "rename", "seek", "size", "start_accessing_security_scoped_resource", "stat",
                         "stop_accessing_security_scoped_resource", "truncate", "unwatch", "watch", "write",
                         "write_text_file"});
  // Two allow permissions also cover the commands that go with theirs; the deny twins stay plain.
  add_permission(fs, allowing("allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}));
  // Iteration has its own switch: read_text_file_lines_next is denied by the generated
  // "deny-read-text-file-lines-next".
  add_permission(fs, denying("deny-read-text-file-lines", {"read_text_file_lines"}));
  add_permission(fs, allowing("allow-write-file", {"write_file", "open", "write"}));
  add_permission(fs, denying("deny-write-file", {"write_file"}));

  // Command bundles. The two "scope-app-*" items are held as command names, exactly as the
  // framework's manifest lists them; they carry no scope entries.
  add_permission(fs, allowing("create-app-specific-dirs", {"mkdir", "scope-app-index"}));
  add_permission(fs, allowing("read-app-specific-dirs-recursive",
                              {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
                               "read_text_file_lines_next", "exists", "scope-app-recursive"}));
  // The access sets name this bundle for "read" and "read-recursive". It does not include size,
  // which read-meta does.
  add_permission(fs, allowing("read-all", {"read_dir", "read_file", "read", "open", "read_text_file",
                                           "read_text_file_lines", "read_text_file_lines_next", "seek", "stat",
                                           "lstat", "fstat", "exists", "watch", "unwatch"}));
  add_permission(fs, allowing("read-dirs", {"read_dir", "stat", "lstat", "fstat", "exists"}));
  // read-all without read_dir, watch and unwatch.
  add_permission(fs, allowing("read-files", {"read_file", "read", "open", "read_text_file", "read_text_file_lines",
                                             "read_text_file_lines_next", "seek", "stat", "lstat", "fstat",
                                             "exists"}));
  add_permission(fs, allowing("read-meta", {"read_dir", "stat", "lstat", "fstat", "exists", "size"}));
  add_permission(fs, allowing("write-all", {"mkdir", "create", "copy_file", "remove", "rename", "truncate",
                                            "ftruncate", "write", "write_file", "write_text_file"}));
  // write-all without mkdir, so it creates files but no directories.
  add_permission(fs, allowing("write-files", {"create", "copy_file", "remove", "rename", "truncate", "ftruncate",
                                              "write", "write_file", "write_text_file"}));
  // Empty on every platform: they deny nothing.
  add_permission(fs, Permission{.identifier = "deny-webview-data-linux"});
  add_permission(fs, Permission{.identifier = "deny-webview-data-windows"});

  add_directory_scopes(fs);
  add_access_sets(fs);
  add_set(fs, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
  return fs;
}

}  // namespace tarvo::acl
