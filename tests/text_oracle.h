// What text at weight 600 should hold, worked out from the plain face rendered straight
// by SDL_ttf, without the game's text code.
#pragma once

#include "platform/surface.h"
#include "platform/text.h"

namespace zt {

// The text as the face draws it without any emboldening; empty when it cannot.
platform::Mask PlainRendering(const platform::text::FontChoice& face, int size, const char* utf8);

bool Ink(const platform::Mask& m, int x, int y);  // false outside the mask
long InkCount(const platform::Mask& m);

// Ink an overstrike of `width` pixels adds: each horizontal run of ink grows by the
// width to its right, or up to the next run when that is nearer.
long OverstrikeGain(const platform::Mask& m, int width);

// The ink of the text in the default face at weight 600: the plain ink, plus the
// overstrike's when the face has no weight 600 of its own.
long Weight600Ink(const char* utf8, int size);

}  // namespace zt
