#pragma once

#include <string>
#include <vector>

namespace tarvo::acl {

// A base directory group of the file-system facility: "scope-<stem>" permissions cover its
// variables, and "allow-<stem>-<kind>" access sets pair them with command bundles.
struct DirectoryGroup {
  std::string stem;
  std::vector<std::string> variables;
};

// The 25 groups, in byte order of their stems.
const std::vector<DirectoryGroup>& directory_groups();

}  // namespace tarvo::acl
