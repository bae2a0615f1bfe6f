// What a captured window tells: the share of a box that was drawn rather than left at the clear colour, on
// frames made here (a cleared one, a rock face behind the mining panel, the panel over a cleared view).
#include "game_executable.hpp"

using namespace e2e;

namespace {

using Rgb = std::array<std::uint8_t, 3>;

// A `width` × `height` frame of `fill` with the box from (x0, y0) to (x1, y1), fractions, painted `box`.
Shot frame(Rgb fill, Rgb box, double x0, double y0, double x1, double y1) {
  Shot s{320, 200, {}};
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const bool in = x >= x0 * s.width && x < x1 * s.width && y >= y0 * s.height && y < y1 * s.height;
      s.pixels.push_back(in ? box : fill);
    }
  return s;
}

TEST(Shot, TheDrawnShareOfABoxTellsADrawnViewFromACleared) {
  constexpr Rgb kCleared{0, 0, 0}, kNearBlack{3, 2, 4}, kRock{96, 88, 84}, kPanel{20, 25, 35};
  struct Case {
    const char* name;
    Shot shot;
    double low, high;  // the share of the middle box above the panel
  };
  const Case cases[] = {
      {"a cleared frame", frame(kCleared, kCleared, 0, 0, 0, 0), 0.0, 0.0},
      {"rounding near black", frame(kNearBlack, kNearBlack, 0, 0, 0, 0), 0.0, 0.0},
      {"a rock face, the mining panel below the middle", frame(kRock, kPanel, 0.3, 0.59, 0.7, 0.85), 1.0, 1.0},
      {"the mining panel over a cleared view", frame(kCleared, kPanel, 0.3, 0.59, 0.7, 0.85), 0.0, 0.0},
      {"a rock over half the box", frame(kCleared, kRock, 0.35, 0.3, 0.5, 0.55), 0.45, 0.55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double share = c.shot.drawn_share(0.35, 0.3, 0.65, 0.55);
    EXPECT_GE(share, c.low);
    EXPECT_LE(share, c.high);
  }
}

}  // namespace
