/*
 * Builds the permission identifiers granted to the program and the target they apply to, as input
 * for resolving grants in tests.
 */
#include "support/grant_resolution.h"

namespace tarvo::acl {

std::vector<GrantedIdentifier> program_grant_identifiers() {
  std::vector<GrantedIdentifier> identifiers = {
      {"core", "default"},
      {"core:window", "allow-close"},
      {"core:window", "allow-minimize"},
      {"core:window", "allow-start-dragging"},
      {"core:window", "allow-toggle-maximize"},
      {"core:window", "allow-is-maximized"},
      {"fs", "default"},
      {"process", "allow-restart"},
      {"shell", "allow-execute"},
      {"shell", "allow-spawn"},
  };
  // The SQL identifiers are granted twice over, so their commands carry doubled entries.
  for (int times = 0; times < 2; ++times)
    for (const char* id : {"default", "allow-close", "allow-load", "allow-select", "allow-execute"})
      identifiers.push_back({"sql", id});
  // Ten entries above and two rounds of five sql ones come before these two, so the list holds 22.
  identifiers.push_back({"updater", "default"});
  identifiers.push_back({"voice", "default"});
  return identifiers;
}

// Local origin and the label pattern main; the last member stays empty.
GrantTarget program_grant_target() { return {CommandOrigin::local(), {LabelPattern("main")}, {}}; }

}  // namespace tarvo::acl
