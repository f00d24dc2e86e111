/*
 * Checks which resize edge a point in a frameless window falls on, from a table of points in one
 * window size plus an empty window.
 */
#include "platform/resize_edges.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvo::platform {
namespace {

// The limits are half-open: y = 4.9 is on the north border and y = 5 is not. At (1272, 797) the
// point is 3 from the bottom and 8 from the right, within the corner's reach of 10, so it is
// south_east.
TEST(ResizeEdges, HitTestOfTheFramelessBorder) {
  struct Case {
    double x, y;
    ResizeEdge edge;
  };
  // A 1280 x 800 window with a 5-pixel border; corners reach 10 pixels along each side.
  const std::vector<Case> cases = {
      {640, 400, ResizeEdge::none},     {640, 0, ResizeEdge::north},         {640, 4.9, ResizeEdge::north},
      {640, 5, ResizeEdge::none},       {640, 799, ResizeEdge::south},       {0, 400, ResizeEdge::west},
      {1279, 400, ResizeEdge::east},    {0, 0, ResizeEdge::north_west},      {9, 2, ResizeEdge::north_west},
      {2, 9, ResizeEdge::north_west},   {10, 2, ResizeEdge::north},          {1279, 0, ResizeEdge::north_east},
      {0, 799, ResizeEdge::south_west}, {1279, 799, ResizeEdge::south_east}, {1272, 797, ResizeEdge::south_east},
      {-1, 400, ResizeEdge::none},      {1280, 400, ResizeEdge::none},       {640, 800, ResizeEdge::none},
  };
  for (const auto& c : cases) EXPECT_EQ(hit_resize_edge(c.x, c.y, 1280, 800, 5), c.edge) << c.x << "," << c.y;
  EXPECT_EQ(hit_resize_edge(0, 0, 0, 0, 5), ResizeEdge::none);
}

}  // namespace
}  // namespace tarvo::platform
