/*
 * Holds the application's name, version, authors and description as plain defaults that a holder
 * can overwrite.
 */
#pragma once

#include <string>

#include "platform/semver.h"

namespace tarvo::config {

struct PackageIdentity {
  std::string name = "Tarvo";
  platform::Version version;
  std::string authors = "tarvo_app";
  std::string description = "Tarvo desktop";
  std::string package_name = "tarvo-app";
};

}  // namespace tarvo::config
