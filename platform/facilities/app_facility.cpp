#include <memory>
#include <string>
#include <utility>

#include "platform/app_context.h"
#include "platform/facilities/facilities.h"

namespace tarvo::platform {

namespace {

const AppIdentity& identity_of(const AppHandle& app) { return app.context().identity; }

void version(CommandCall& call, AppHandle& app) { call.resolver.resolve(identity_of(app).version); }
void name(CommandCall& call, AppHandle& app) { call.resolver.resolve(identity_of(app).product_name); }
void identifier(CommandCall& call, AppHandle& app) { call.resolver.resolve(identity_of(app).identifier); }
void supports_multiple_windows(CommandCall& call, AppHandle&) { call.resolver.resolve(true); }
// The program is not told which package format installed it, so it names none.
void bundle_type(CommandCall& call, AppHandle&) { call.resolver.resolve(nullptr); }

}  // namespace

std::unique_ptr<TableFacility> make_app_facility() { return make_app_facility(TARVO_WEBKIT_VERSION); }

std::unique_ptr<TableFacility> make_app_facility(std::string toolkit_version) {
  auto toolkit = [toolkit_version = std::move(toolkit_version)](CommandCall& call, AppHandle&) {
    call.resolver.resolve(toolkit_version);
  };
  return std::make_unique<TableFacility>("app", CommandTable{
                                                    {"version", version},
                                                    {"name", name},
                                                    {"identifier", identifier},
                                                    {"toolkit_version", toolkit},
                                                    {"supports_multiple_windows", supports_multiple_windows},
                                                    {"bundle_type", bundle_type},
                                                });
}

}  // namespace tarvo::platform
