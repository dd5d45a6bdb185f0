// Text as the player should see it, worked out from the font file and the overstrike rule
// in tests/oracle.h alone: the face is found by asking fontconfig here, rendered plain by
// SDL_ttf, and emboldened here, never through the game's text code.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/draw/surface.h"
#include "tests/oracle.h"

namespace zt {

// The face the default font should use: fontconfig's candidates for the pattern at
// weight 600, ranked as oracle::kFontPattern's comment says. Empty file: no font at all.
struct Face {
  std::string file;
  std::string family;
  int index = 0;
  bool fixed_pitch = false;
  bool japanese = false;
  bool lighter_than_semibold = false;  // then overstruck
};
Face DefaultFace();

// The text as the face draws it without any emboldening, not anti-aliased; empty when it
// cannot.
platform::Mask PlainRendering(const Face& face, int size, const char* utf8);

bool Ink(const platform::Mask& m, int x, int y);  // false outside the mask
long InkCount(const platform::Mask& m);

// Ink an overstrike of `width` pixels adds: each horizontal run of ink grows by the
// width to its right, or up to the next run when that is nearer.
long OverstrikeGain(const platform::Mask& m, int width);

// The text in the default face at weight 600 drawn into the frame as the player sees it:
// the plain rendering at (x, y), each ink pixel also on oracle::OverstrikeWidth pixels to
// its right when the face is lighter than semibold, clipped to the frame.
void DrawText(platform::Surface& frame, const oracle::Text& text);

// The ink of the text in the default face at weight 600.
long Weight600Ink(const char* utf8, int size);

// The frame of a decided match: the board, its banner(s) in order, and the instruction
// lines.
platform::Surface DecidedFrame(const oracle::Rows& rows,
                               std::initializer_list<const oracle::Text*> banners);

}  // namespace zt
