// How many device pixels a game pixel takes on screen, and the pointer's way back: each
// game pixel is drawn as exactly k x k device pixels, never smoothed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::scale {

// The scale an X11 desktop asks for: GDK_SCALE when it is a whole number of at least 1,
// else the Xft.dpi resource over 96, rounded down; at least 1, and never so large that
// 640k x 480k no longer fits the display (display_w, display_h; 0 when unknown). Null
// strings are unset; xft_dpi is the resource's value ("192", "144.5").
int FromDesktop(const char* gdk_scale, const char* xft_dpi, int display_w, int display_h);

// The value of Xft.dpi in an X resource string (the RESOURCE_MANAGER property: lines of
// "name:\tvalue"); empty when it holds none.
std::string XftDpi(const char* resources);

// The whole scale at which a 640x480 picture fits into w x h device pixels; at least 1.
int Fitting(int w, int h);

// A pointer position in window coordinates, k window units to a game pixel, to game
// coordinates (rounded towards the top-left, also left of or above the window).
void ToGame(int& x, int& y, int k);

// Where the 640x480 picture lies in a drawable of device_w x device_h pixels: k device
// pixels to a game pixel (Fitting), centred; (x, y) is its top-left device pixel.
struct Placement {
  int k = 1;
  int x = 0, y = 0;
};
Placement Place(int device_w, int device_h);

// The part of the picture placed so that shows in the drawable (all of it, unless the
// drawable is too small even at 1x: then its middle): game columns from_x .. from_x + w - 1
// and rows from_y .. from_y + h - 1, drawn from device pixel (to_x, to_y). w or h is 0
// when nothing shows.
struct Visible {
  int from_x = 0, from_y = 0, w = 0, h = 0;
  int to_x = 0, to_y = 0;
};
Visible Inside(const Placement& place, int device_w, int device_h);

// Widens one row of w pixels of bpp bytes each into k x k blocks: k device rows from dst,
// pitch bytes apart. Nothing beyond w * k pixels of each row is written. set: bits set
// in every pixel written (4 bytes a pixel only; an opaque alpha, say).
void WidenRow(const std::uint8_t* in, int w, int bpp, int k, std::uint8_t* dst, int pitch,
              std::uint32_t set = 0);

// The game pixel drawn under a pointer at (wx, wy) window units, in a window of window_w x
// window_h units shown as device_w x device_h pixels with the picture placed by Place: the
// same device rectangle and k the picture is drawn with. Window units may be fractional;
// a whole position w (a window system that gives no fractions) stands for the unit from w
// to w + 1, so pass w + 0.5. Rounded towards the top-left, also outside the picture.
void PointerToGame(double wx, double wy, int window_w, int window_h, int device_w, int device_h,
                   int& game_x, int& game_y);

// The whole scale for a compositor that shows s device pixels per logical one: the k whose
// picture, 640k / s logical pixels wide, comes nearest its logical size of 640 (as a
// ratio: 2 at 1.5, 1 at 1.25); at least 1.
int ForCompositorScale(double s);

// The logical window size at compositor scale s for whole scale k: the smallest whose
// device size, rounded half away from zero as compositors round it, holds 640k x 480k.
void LogicalSize(double s, int k, int& w, int& h);

// One move of a window's declared size bounds: its greatest (else its least) size to w x h.
struct BoundMove {
  bool greatest;
  int w, h;
};
// The moves that bring a window's least (min) and greatest (max) sizes, 0 x 0 where none
// is declared, both to w x h, in an order in which the least never stands above the
// greatest: SDL refuses a move that would put one past the other. Growing, the greatest
// moves first; shrinking, the least; when one side grows and the other shrinks, the
// greatest is first widened to hold both.
std::vector<BoundMove> MovesToHold(int w, int h, int min_w, int min_h, int max_w, int max_h);

}  // namespace platform::scale
