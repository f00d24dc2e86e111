/*
 * Gathers facts about graphics and the accessibility bus, and draws a yes or no from them. The
 * read functions touch the environment and the file system and fill plain structs; the deciding
 * functions look only at those structs, so the same facts give the same answer.
 */
#include "platform/startup_environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tarvo::platform {

namespace {

// Unset and set-but-empty look the same to callers.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string lower(std::string text) {
  // The unsigned char matters: std::tolower is undefined for negative values other than EOF.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool is_software_renderer(const std::string& name) {
  const std::string n = lower(name);
  return n == "llvmpipe" || n == "softpipe" || n == "swrast" || n == "kms_swrast" || n == "swr";
}

// Render nodes these drivers offer have no GL of their own: Mesa renders on the CPU there.
bool driver_without_gl(const std::string& driver) {
  static constexpr std::array<std::string_view, 3> kNoGl = {"vgem", "vkms", "udl"};
  return std::ranges::find(kNoGl, driver) != kNoGl.end();
}

// Any text but the listed words counts as on, so "1" and "yes" do, and "OFF" does not.
bool truthy(const std::string& value) {
  const std::string v = lower(value);
  return !v.empty() && v != "0" && v != "false" && v != "no" && v != "off";
}

}  // namespace

// The environment can only rule GL out; the nodes must then offer one usable driver. {"vgem",
// "i915"} gives true, {"vgem"} false, and an empty list false because any_of finds nothing.
bool gl_compositing_pays(const GraphicsFacts& facts) {
  if (truthy(facts.libgl_always_software)) return false;
  if (is_software_renderer(facts.gallium_driver) || is_software_renderer(facts.mesa_loader_driver_override))
    return false;
  // A node whose driver cannot be read is given the benefit of the doubt: the default stays.
  return std::ranges::any_of(facts.render_node_drivers, [](const std::string& d) { return !driver_without_gl(d); });
}

GraphicsFacts read_graphics_facts(const std::string& dev_dri, const std::string& sys_drm) {
  namespace fs = std::filesystem;
  GraphicsFacts facts;
  std::error_code ec;
  for (fs::directory_iterator it(dev_dri, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string node = it->path().filename().string();
    if (!node.starts_with("renderD")) continue;
    // Kept apart from ec, so one unreadable driver link does not end the walk over the other
    // nodes.
    std::error_code link_ec;
    const fs::path driver = fs::read_symlink(fs::path(sys_drm) / node / "device" / "driver", link_ec);
    facts.render_node_drivers.push_back(link_ec ? "" : driver.filename().string());
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::ranges::sort(facts.render_node_drivers);
  facts.libgl_always_software = env("LIBGL_ALWAYS_SOFTWARE");
  facts.gallium_driver = env("GALLIUM_DRIVER");
  facts.mesa_loader_driver_override = env("MESA_LOADER_DRIVER_OVERRIDE");
  return facts;
}

// True only when all four facts are missing.
bool should_skip_accessibility_bus(const AccessibilityFacts& facts) {
  // Someone already chose; and a named bus is there to be used.
  if (!facts.no_at_bridge.empty() || !facts.at_spi_bus_address.empty()) return false;
  // The accessibility bus is found through the session bus.
  return facts.dbus_session_bus_address.empty() && !facts.session_bus_socket;
}

AccessibilityFacts read_accessibility_facts() {
  AccessibilityFacts facts;
  facts.no_at_bridge = env("NO_AT_BRIDGE");
  facts.at_spi_bus_address = env("AT_SPI_BUS_ADDRESS");
  facts.dbus_session_bus_address = env("DBUS_SESSION_BUS_ADDRESS");
  const std::string runtime = env("XDG_RUNTIME_DIR");
  if (!runtime.empty()) {
    struct stat st {};
    // The path is only looked at, not connected to, and something other than a socket there does
    // not count.
    facts.session_bus_socket = ::stat((runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  return facts;
}

}  // namespace tarvo::platform
