// A named font face for lettering the game's own font does not suit: the title's name
// wants proportional letters, which the game's fixed-pitch face cannot give.
#pragma once

#include <string>

#include "platform/surface.h"

namespace art {

// Finds the face of the given family through fontconfig and renders utf8 at size as a
// 1-bit mask, without hinting tricks or synthetic bold. Throws when fontconfig offers no
// face of exactly that family or the face draws nothing. `file` receives its path.
platform::Mask RenderWithFamily(const std::string& family, int size, const std::string& utf8,
                                std::string& file);

}  // namespace art
