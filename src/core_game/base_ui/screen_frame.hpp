#pragma once
// Where the in-game frame sits (the top bar along the top, the control guide at the left edge), so that screens
// opened over the game keep clear of it, in logical pixels; and the one stacking order of the in-game screens.
#include <cstdint>

#include "main_menu/focus/menu_focus.hpp"

namespace tarn {

// The top bar: 10 px from the top, 48 px high.
inline constexpr float kTopBarTopPx = 10, kTopBarHeightPx = 48;
inline constexpr float kTopBarBottomPx = kTopBarTopPx + kTopBarHeightPx;
// The slide-out panel of the control guide: a 4 px margin and at most 200 px wide, so it never reaches past
// 204 px from the window's left edge.
inline constexpr float kGuideMarginPx = 4, kGuideMaxWidthPx = 200;
inline constexpr float kGuideRightPx = kGuideMarginPx + kGuideMaxWidthPx;
// The room a screen leaves between itself and the frame or the window's edge.
inline constexpr float kFrameGapPx = 8;

// The stacking of the in-game screen, bottom to top: the HUD (top bar, crosshairs, loading screen) at their own
// z-indices; the building panels with their dark backing; the subtitle window, so that a line asking for
// something on a panel is read over it (clicks pass through the window to the panel); the menus over the game
// (kMenuOverGameGlobalZ); the control guide (its rows are the hints for the screen in front: a panel's or the
// menu's, which is why the menus keep clear of it); and the saving indicator over everything, taking no clicks.
inline constexpr std::int32_t kBuildingPanelZ = 6000;
inline constexpr std::int32_t kSubtitleWindowZ = kBuildingPanelZ + 1;
inline constexpr std::int32_t kControlGuideGlobalZ = kMenuOverGameGlobalZ + 1;
inline constexpr std::int32_t kSavingIndicatorGlobalZ = kControlGuideGlobalZ + 1;

}  // namespace tarn
