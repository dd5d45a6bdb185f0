// How many device pixels a game pixel takes on screen, and the pointer's way back: each
// game pixel is drawn as exactly k x k device pixels, never smoothed.
#pragma once

#include <string>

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

}  // namespace platform::scale
