// The window's size on native Wayland, where the compositor scales: chosen so that every
// game pixel is a whole k x k device pixels, and held fixed.
#pragma once

struct SDL_Window;

namespace platform::wayland {

// The window's logical size for the compositor's scale s (device pixels per logical one,
// as SDL sized the drawable): 640 x 480 at a whole scale; at a fractional one, the size
// whose device pixels hold the picture at the whole scale k nearest its logical size
// (853 x 640 at 1.5, where k is 2), so that every game pixel is k x k device pixels,
// never resampled, with no border inside the window. Call again when the size changed:
// it refits when the scale changed (the window moved to another output); a size forced
// on the window at the same scale is left alone (it is the compositor's, and asking again
// would not help).
void FitToScale(SDL_Window* window);
// Declares the window's present size as its least and greatest (SDL can declare it
// only once the window is shown).
void HoldSize(SDL_Window* window);
// A new window: the next FitToScale fits it whatever the scale.
void ForgetScale();

}  // namespace platform::wayland
