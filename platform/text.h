// The default font: found through fontconfig, rendered by SDL_ttf without anti-aliasing,
// at weight 600. A face that has no such weight is emboldened by overstrike.
#pragma once

#include <string>
#include <vector>

#include "platform/surface.h"

namespace platform::text {

struct FontChoice {
  std::string file;  // empty when fontconfig knows no font at all
  std::string family;
  bool fixed_pitch = false;
  bool japanese = false;        // covers the Japanese language
  int index = 0;                // the face within the file (collections, named instances)
  bool synthetic_bold = false;  // the face is lighter than 600: Render overstrikes it
};

// The fontconfig pattern of the default font.
inline constexpr const char* kDefaultPattern = "monospace:lang=ja";

// The faces fontconfig offers for the pattern at weight 600 (its semibold), closest
// match first: within a family the nearest weight comes first, so a family without a
// semibold offers its bold before its regular when that is closer.
std::vector<FontChoice> FontCandidates(const char* pattern);

// Of the candidates for the default pattern: a fixed-pitch face with Japanese characters
// first, then any face with Japanese characters, then any face at all.
FontChoice ChooseFont();

// Synthetic bold for a face lighter than 600: every ink pixel is also drawn on the
// `width` pixels to its right. The mask grows by `width` columns on the right; nothing
// moves, nothing is blended. Width about 3% of the character height, at least 1.
int OverstrikeWidth(int size);
Mask Overstrike(const Mask& plain, int width);

// Loads the chosen face. Returns a message for the player when the choice is not
// suitable (no Japanese characters, or no font at all), else an empty string.
std::string Init();
// Init, then the face opened at the game's text sizes, on a thread of its own: finding a
// font takes long. Nothing else here may be called until Join has returned.
void Start();
// True once the thread started by Start has finished (Join then returns at once).
bool Ready();
// Waits for the thread started by Start; returns what Init returned (once), or an empty
// string when no thread was started.
std::string Join();
// Also joins a thread started by Start.
void Shutdown();
// Faces opened by Render rather than while loading, since the last Start.
int LateOpens();

// Later text at this character height in pixels; the face is re-opened only when the
// size changes.
void SetSize(int size);
// The coverage mask of the text at the current size (1 = text colour), or nullptr when
// nothing is to be drawn (empty text, no font). Overstruck when the face is lighter than
// 600; the first character cell starts at the mask's left edge either way. Valid until
// the next call.
const Mask* Render(const char* utf8);

}  // namespace platform::text
