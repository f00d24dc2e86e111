#include <array>
#include <string>
#include <string_view>

#include "config/acl/fs_directory_groups.h"
#include "config/acl/manifest_building.h"

namespace tarvo::acl {
namespace {

struct AccessKind {
  std::string_view kind;
  std::string_view bundle;
  std::string_view scope_suffix;  // appended to "scope-<stem>"
};

// Plain "meta" lists the directory alone, so it takes the "-index" scope, not the plain one.
constexpr std::array<AccessKind, 6> access_kinds = {{
    {"meta", "read-meta", "-index"},
    {"meta-recursive", "read-meta", "-recursive"},
    {"read", "read-all", ""},
    {"read-recursive", "read-all", "-recursive"},
    {"write", "write-all", ""},
    {"write-recursive", "write-all", "-recursive"},
}};

}  // namespace

void add_access_sets(PermissionManifest& fs) {
  for (const auto& group : directory_groups()) {
    for (const auto& kind : access_kinds) {
      const std::string scope = "scope-" + group.stem + std::string(kind.scope_suffix);
      add_set(fs, "allow-" + group.stem + "-" + std::string(kind.kind), {kind.bundle, scope});
    }
  }
}

}  // namespace tarvo::acl
