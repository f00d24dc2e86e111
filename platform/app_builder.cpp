/*
 * Assembles an application around one AppCore: the builder's setters fill it, then build() moves
 * it out, adds the facilities and the router, and hands it to App together with the backend. The
 * core sits behind a unique_ptr, so its address stays the same when App is moved. Setters must run
 * before build(), which leaves the builder without a core.
 */
#include "platform/app_builder.h"

#include <set>
#include <string>
#include <utility>

#include "platform/facilities/facilities.h"

namespace tarvo::platform {

void AppCore::shut_down_facilities() {
  if (shut_down_) return;
  // Set before the loop, so a shutdown() that leads back here returns at once instead of starting
  // the clean-up again.
  shut_down_ = true;
  for (auto it = facilities.rbegin(); it != facilities.rend(); ++it) {
    try {
      (*it)->shutdown();
    } catch (...) {
      // One facility's failed clean-up must not keep the others from releasing theirs.
    }
  }
}

// backend_ is declared after core_, so destroying an App ends the backend while the core it was
// built from still exists.
App::App(std::unique_ptr<AppCore> core, std::unique_ptr<Backend> backend)
    : core_(std::move(core)), backend_(std::move(backend)) {}

int App::run() { return backend_->run(); }

AppBuilder::AppBuilder() : core_(std::make_unique<AppCore>()) {}

AppBuilder& AppBuilder::facility(std::unique_ptr<Facility> facility) {
  if (!facility) throw BuildError("facility is missing");
  core_->facilities.push_back(std::move(facility));
  return *this;
}

AppBuilder& AppBuilder::dispatcher(Dispatcher dispatcher) {
  core_->dispatcher = std::move(dispatcher);
  return *this;
}

AppBuilder& AppBuilder::start_args(std::vector<std::string> args) {
  core_->start_args = std::move(args);
  return *this;
}

AppBuilder& AppBuilder::allow_automation() {
  core_->allow_automation = true;
  return *this;
}

App AppBuilder::build(AppRecords records, const BackendFactory& backend_factory) {
  // A finished build() has moved core_ out, so a second call finds it null.
  if (!core_) throw BuildError("the application was already built");
  if (!records.authority) throw BuildError("the configuration carries no access authority");
  std::unique_ptr<AppCore> core = std::move(core_);
  core->records = std::move(records);

  // The platform layer's own facilities come with every application; the program adds its own after.
  std::vector<std::unique_ptr<Facility>> registered;
  registered.push_back(make_path_facility());
  registered.push_back(make_app_facility());
  for (auto& facility : core->facilities) registered.push_back(std::move(facility));
  core->facilities = std::move(registered);

  // The factory may append facilities to the core, so words are checked and routes collected only
  // after it returns.
  std::unique_ptr<Backend> backend = backend_factory(*core);
  if (!backend) throw BuildError("the window system gave no backend");

  std::set<std::string, std::less<>> words;
  std::vector<Facility*> routed;
  for (const auto& facility : core->facilities) {
    if (!words.emplace(facility->word()).second)
      throw BuildError("facility " + std::string(facility->word()) + " registered twice");
    routed.push_back(facility.get());
  }

  // The lambda holds its own share of the authority, keeping it alive as long as the router can
  // ask it.
  std::shared_ptr<const acl::AccessAuthority> authority = core->records.authority;
  auto decide = [authority](std::string_view name, std::string_view window_label, std::string_view webview_label,
                            const acl::CallOrigin& origin) {
    return authority->decide(name, window_label, webview_label, origin);
  };
  // The router holds bare pointers to the facilities; declared later in AppCore, it is destroyed
  // before them.
  core->router = std::make_unique<CallRouter>(std::move(decide), std::move(routed), core->dispatcher);
  return App(std::move(core), std::move(backend));
}

}  // namespace tarvo::platform
