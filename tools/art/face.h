// The faces of the picture's lettering: the game's own face for the instructions, and a
// named face for lettering the game's font does not suit (the title's name wants
// proportional letters, which the game's fixed-pitch face cannot give).
#pragma once

#include <string>

#include "platform/draw/surface.h"

namespace art {

// Where the lettering's masks are kept, so that the pictures do not change with the font
// libraries' versions (FreeType and SDL_ttf draw the same face differently from release to
// release). Each mask is read from folder when there; one that is not is drawn with the
// font libraries and written there, which the libraries named in folder/libraries.txt
// must then be. With redraw, every mask is drawn anew and libraries.txt names this
// machine's. Until this is called, masks are drawn and kept nowhere.
void KeepLettering(const std::string& folder, bool redraw);

// Finds the face of the given family through fontconfig and renders utf8 at size as a
// 1-bit mask, without hinting tricks or synthetic bold. Throws when fontconfig offers no
// face of exactly that family or the face draws nothing. `file` receives its path.
platform::Mask RenderWithFamily(const std::string& family, int size, const std::string& utf8,
                                std::string& file);

// The game's own face, as the game chooses it, rendered at size as a 1-bit mask at weight
// 600. A face without that weight gets SDL_ttf's outline emboldening, not the game's
// pixel overstrike: the picture is drawn four times too large and averaged down, and this
// is the heavier lettering it was designed with. Throws when there is no font or it
// draws nothing.
platform::Mask RenderGameFace(int size, const std::string& utf8);

}  // namespace art
