/*
 * Runs two decision functions over tables of hand-made facts, so that neither the GPU nor the
 * session bus of the machine decides the outcome, and runs the reader of render nodes on a device
 * tree built in a temporary directory.
 */
#include "platform/startup_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace tarvo::platform {
namespace {

TEST(StartupEnvironment, GlCompositingOnlyWhereAHardwareRendererIsThere) {
  struct Case {
    const char* name;
    GraphicsFacts facts;
    bool accelerate;
  };
  // Facts are filled by position: the drivers first, then the software switch, the Gallium driver
  // and the loader override. Fields left out keep their defaults, so a row sets just what it is
  // about.
  const std::vector<Case> cases = {
      {"no render node", {}, false},
      {"a GPU node", {{"i915"}}, true},
      {"a node whose driver is unknown", {{""}}, true},
      {"a virtual node without GL", {{"vgem"}}, false},
      {"a virtual node beside a GPU", {{"amdgpu", "vkms"}}, true},
      {"software GL forced", {{"i915"}, "1"}, false},
      {"software GL forced in words", {{"i915"}, "true"}, false},
      {"software GL switched off", {{"i915"}, "0"}, true},
      {"llvmpipe chosen", {{"amdgpu"}, "", "llvmpipe"}, false},
      {"softpipe chosen, any case", {{"amdgpu"}, "", "SoftPipe"}, false},
      {"a hardware Gallium driver chosen", {{"amdgpu"}, "", "radeonsi"}, true},
      {"swrast loader override", {{"nouveau"}, "", "", "swrast"}, false},
      {"kms_swrast loader override", {{"nouveau"}, "", "", "kms_swrast"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(gl_compositing_pays(c.facts), c.accelerate) << c.name;
}

TEST(StartupEnvironment, RenderNodesAreReadWithTheirDrivers) {
  namespace fs = std::filesystem;
  const tarvo::testing::TempDir dir("tarvo-gfx");
  const fs::path& root = dir.path();
  fs::create_directories(root / "dri");
  // The nodes are plain one-byte files, so the reader has to go by names and links, not by device
  // type.
  for (const char* node : {"card0", "renderD128", "renderD129"}) std::ofstream(root / "dri" / node).put('x');
  fs::create_directories(root / "drm" / "renderD128" / "device");
  fs::create_directories(root / "drivers" / "i915");
  fs::create_directory_symlink(root / "drivers" / "i915", root / "drm" / "renderD128" / "device" / "driver");

  // The list expected below has "" before "i915" although renderD129 follows renderD128, so a
  // result in node order would fail.
  const GraphicsFacts facts = read_graphics_facts((root / "dri").string(), (root / "drm").string());
  // renderD129 has no driver link: it is kept, as unknown; card0 is no render node.
  EXPECT_EQ(facts.render_node_drivers, (std::vector<std::string>{"", "i915"}));
  // A missing device directory has to give an empty list, not an exception.
  EXPECT_TRUE(read_graphics_facts((root / "missing").string(), (root / "drm").string()).render_node_drivers.empty());
}

TEST(StartupEnvironment, AccessibilityBusSkippedOnlyWhenNothingLeadsToOne) {
  struct Case {
    const char* name;
    AccessibilityFacts facts;
    bool absent;
  };
  // In the last row no bus is found either, yet the answer is false: the first field alone, set to
  // "1", decides it.
  const std::vector<Case> cases = {
      {"nothing at all", {}, true},
      {"a named accessibility bus", {"", "unix:path=/run/a11y"}, false},
      {"a session bus address", {"", "", "unix:path=/run/user/1/bus"}, false},
      {"the session bus socket", {"", "", "", true}, false},
      {"the bridge already switched off", {"1"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(should_skip_accessibility_bus(c.facts), c.absent) << c.name;
}

}  // namespace
}  // namespace tarvo::platform
