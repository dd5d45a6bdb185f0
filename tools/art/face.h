// The faces of the picture's lettering: the game's own face for the instructions, and a
// named face for lettering the game's font does not suit (the title's name wants
// proportional letters, which the game's fixed-pitch face cannot give).
#pragma once

#include <string>

#include "platform/surface.h"

namespace art {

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
