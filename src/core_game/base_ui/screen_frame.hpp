#pragma once
// Where the in-game frame sits (the top bar along the top, the control guide at the left edge), so that screens
// opened over the game keep clear of it; all in logical pixels.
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

}  // namespace tarn
