/*
 * Four small manifests of generated pairs, differing in how much the default set grants: process
 * and updater allow all their commands, shell only open.
 */
#include "config/acl/manifest_building.h"

namespace tarvo::acl {

PermissionManifest process_manifest() { return pair_manifest({"exit", "restart"}, {"allow-exit", "allow-restart"}); }

PermissionManifest shell_manifest() {
  return pair_manifest({"execute", "kill", "open", "spawn", "stdin_write"}, {"allow-open"});
}

// execute gets its pair but is left out of the defaults, so it must be granted by name.
PermissionManifest sql_manifest() {
  return pair_manifest({"close", "execute", "load", "select"}, {"allow-close", "allow-load", "allow-select"});
}

PermissionManifest updater_manifest() {
  return pair_manifest({"check", "download", "download_and_install", "install"},
                       {"allow-check", "allow-download", "allow-install", "allow-download-and-install"});
}

}  // namespace tarvo::acl
