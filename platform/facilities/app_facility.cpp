/*
 * Builds the table behind the "app" commands, which report facts about the running application.
 * Most entries are small functions that read a value from the application's records or return a
 * constant, wrapped by one template that sends the value to the resolver. The toolkit version
 * differs: it is a string fixed when the table is built.
 */
#include <memory>
#include <string>
#include <utility>

#include "platform/app_records.h"
#include "platform/facilities/facilities.h"

namespace tarvo::platform {

namespace {

const AppIdentity& identity_of(const AppHandle& app) { return app.records().identity; }

// A command that only reports a fact: it answers at once and refuses nothing.
template <auto fact>
Expected<void> report(CommandCall& call, AppHandle& app) {
  // `fact` is a template argument, so each report<...> is a plain function that fits the table
  // without captured state.
  call.resolver.resolve(fact(app));
  return {};
}

Json version(const AppHandle& app) { return identity_of(app).version; }
Json name(const AppHandle& app) { return identity_of(app).product_name; }
Json identifier(const AppHandle& app) { return identity_of(app).identifier; }
Json supports_multiple_windows(const AppHandle&) { return true; }
// The program is not told which package format installed it, so it names none.
Json bundle_type(const AppHandle&) { return nullptr; }

}  // namespace

// Uses the engine version known at build time; the overload below takes one found at run time.
std::unique_ptr<TableFacility> make_app_facility() { return make_app_facility(TARVO_WEBKIT_VERSION); }

std::unique_ptr<TableFacility> make_app_facility(std::string toolkit_version) {
  // The lambda owns the string, because the table is used after this factory's argument is gone.
  auto toolkit = [toolkit_version = std::move(toolkit_version)](CommandCall& call, AppHandle&) -> Expected<void> {
    call.resolver.resolve(toolkit_version);
    return {};
  };
  return std::make_unique<TableFacility>("app", CommandTable{
                                                    {"version", report<version>},
                                                    {"name", report<name>},
                                                    {"identifier", report<identifier>},
                                                    {"toolkit_version", toolkit},
                                                    {"supports_multiple_windows", report<supports_multiple_windows>},
                                                    {"bundle_type", report<bundle_type>},
                                                });
}

}  // namespace tarvo::platform
