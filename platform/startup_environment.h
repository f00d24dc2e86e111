#pragma once

#include <string>
#include <vector>

// Choices the window makes once, before the toolkit starts, from what this machine offers:
// whether the web view composites with GL, and whether the toolkit looks for an accessibility bus.
namespace tarvo::platform {

// What the graphics side offers, read without starting any GL.
struct GraphicsFacts {
  // Kernel driver of each /dev/dri/renderD* node ("" when it cannot be read).
  std::vector<std::string> render_node_drivers;
  // The Mesa settings that force a software renderer, as found in the environment ("" when unset).
  std::string libgl_always_software;
  std::string gallium_driver;
  std::string mesa_loader_driver_override;
};

// False when the only GL here would be a software renderer (llvmpipe, softpipe, swrast), or there
// is no render node at all: GL compositing on the CPU costs seconds before the first frame and
// over a hundred megabytes, and draws nothing plain compositing does not.
[[nodiscard]] bool gl_compositing_pays(const GraphicsFacts& facts);

// Reads the render nodes under `dev_dri` (their drivers from `sys_drm`) and the Mesa settings.
[[nodiscard]] GraphicsFacts read_graphics_facts(const std::string& dev_dri = "/dev/dri",
                                                const std::string& sys_drm = "/sys/class/drm");

// Where an accessibility bus could come from.
struct AccessibilityFacts {
  std::string no_at_bridge;              // NO_AT_BRIDGE as found
  std::string at_spi_bus_address;        // AT_SPI_BUS_ADDRESS
  std::string dbus_session_bus_address;  // DBUS_SESSION_BUS_ADDRESS
  bool session_bus_socket = false;       // $XDG_RUNTIME_DIR/bus exists
};

// True when no accessibility bus can be reached and nobody chose yet: then the toolkit should not
// look for one, a look that ends only after about a second of trying to start a session bus.
[[nodiscard]] bool should_skip_accessibility_bus(const AccessibilityFacts& facts);

// The environment's facts.
[[nodiscard]] AccessibilityFacts read_accessibility_facts();

}  // namespace tarvo::platform
