/*
 * Sorts a pointer position into a resize zone or none by comparing it with strips along the sides.
 * Corners are tested before sides, because a point in a corner also passes a side's test.
 */
#include "platform/resize_edges.h"

namespace tarvo::platform {

ResizeEdge hit_resize_edge(double x, double y, int width, int height, int border) {
  if (width <= 0 || height <= 0 || border <= 0) return ResizeEdge::none;
  if (x < 0 || y < 0 || x >= width || y >= height) return ResizeEdge::none;
  const int corner = border * 2;
  const bool west = x < border, east = x >= width - border;
  const bool north = y < border, south = y >= height - border;
  const bool near_west = x < corner, near_east = x >= width - corner;
  const bool near_north = y < corner, near_south = y >= height - corner;

  // With border 5, (8, 2) is north and near_west (8 < 10), so north_west; (8, 8) touches neither
  // strip and gives none.
  if ((north && near_west) || (west && near_north)) return ResizeEdge::north_west;
  if ((north && near_east) || (east && near_north)) return ResizeEdge::north_east;
  if ((south && near_west) || (west && near_south)) return ResizeEdge::south_west;
  if ((south && near_east) || (east && near_south)) return ResizeEdge::south_east;
  if (north) return ResizeEdge::north;
  if (south) return ResizeEdge::south;
  if (west) return ResizeEdge::west;
  if (east) return ResizeEdge::east;
  return ResizeEdge::none;
}

}  // namespace tarvo::platform
