// How far the page is zoomed: the steps a browser offers, for this run only.
#pragma once

namespace marovel {

// The page's own size, the level Ctrl+0 returns to; one of the steps.
inline constexpr double defaultPageZoom = 1.0;

// The zoom levels Ctrl+plus and Ctrl+minus move between run from 30 % to
// 300 %. The next step above (or below) `current`. A level between two steps moves
// to the neighbouring step on that side; at the end of the range the level
// stays at the end (a level outside the range comes back to its nearer end).
double zoomedIn(double current);
double zoomedOut(double current);

// What the reader asked of the zoom: Ctrl+plus, Ctrl+minus or Ctrl+0.
enum class ZoomStep { In, Out, Reset };
// The level `step` moves `current` to.
double zoomLevelAfter(ZoomStep step, double current);

}  // namespace marovel
