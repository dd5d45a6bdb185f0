// The default font: found through fontconfig, rendered by SDL_ttf without anti-aliasing.
#pragma once

#include <string>

#include "platform/surface.h"

namespace platform::text {

struct FontChoice {
  std::string file;  // empty when fontconfig knows no font at all
  std::string family;
  bool fixed_pitch = false;
  bool japanese = false;        // covers the Japanese language
  bool synthetic_bold = false;  // the face is lighter than 600 and is emboldened
};

// Asks fontconfig for a fixed-pitch face with Japanese characters, falling back to any
// face with Japanese characters, then to any face at all.
FontChoice ChooseFont();

// Loads the chosen face. Returns a message for the player when the choice is not
// suitable (no Japanese characters, or no font at all), else an empty string.
std::string Init();
void Shutdown();

// Later text at this character height in pixels; the face is re-opened only when the
// size changes.
void SetSize(int size);
// The coverage mask of the text at the current size (1 = text colour), or nullptr when
// nothing is to be drawn (empty text, no font). Valid until the next call.
const Mask* Render(const char* utf8);

}  // namespace platform::text
