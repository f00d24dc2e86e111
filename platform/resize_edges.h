#pragma once

namespace tarvo::platform {

enum class ResizeEdge { none, north, south, east, west, north_west, north_east, south_west, south_east };

// The edge of a frameless window under the pointer at (x, y), in window coordinates, where
// `border` pixels along each side act as the resize frame the system no longer draws.
// Corners take a zone twice the border so that they are easy to grab.
[[nodiscard]] ResizeEdge hit_resize_edge(double x, double y, int width, int height, int border);

}  // namespace tarvo::platform
