// Face lookup by family name, rendered through SDL_ttf like the game's own text.
#include "tools/art/face.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <stdexcept>

#include "platform/text.h"

namespace art {

namespace {

std::string FindFamily(const std::string& family) {
  if (!FcInit()) throw std::runtime_error("fontconfig cannot start");
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::string file;
  bool same_family = false;
  FcChar8* value = nullptr;
  // fontconfig always offers something; only the asked-for family will do.
  for (int i = 0;
       match != nullptr && FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i)
    same_family = same_family || family == reinterpret_cast<const char*>(value);
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch)
    file = reinterpret_cast<const char*>(value);
  if (match != nullptr) FcPatternDestroy(match);
  if (!same_family || file.empty())
    throw std::runtime_error("no font of the family " + family +
                             " is installed (install fonts-ipafont-gothic)");
  return file;
}

// Solid rendering of one line with the face at file (face index), mono hinting and bold
// when asked for; an empty mask when nothing is drawn.
platform::Mask Render(const std::string& file, int index, int size, const std::string& utf8,
                      bool mono_bold) {
  if (TTF_Init() != 0) throw std::runtime_error(std::string("SDL_ttf: ") + TTF_GetError());
  TTF_Font* font = TTF_OpenFontIndex(file.c_str(), size, index);
  if (font != nullptr && mono_bold) {
    TTF_SetFontHinting(font, TTF_HINTING_MONO);
    TTF_SetFontStyle(font, TTF_STYLE_BOLD);
  }
  SDL_Surface* s = font != nullptr
                       ? TTF_RenderUTF8_Solid(font, utf8.c_str(), SDL_Color{255, 255, 255, 255})
                       : nullptr;
  platform::Mask mask;
  if (s != nullptr) {
    // Solid rendering: palette index 0 is the background, anything else is ink.
    mask.width = s->w;
    mask.height = s->h;
    mask.bits.resize(static_cast<size_t>(s->w) * s->h);
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y) {
      const auto* row =
          static_cast<const unsigned char*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
      for (int x = 0; x < s->w; ++x) mask.bits[static_cast<size_t>(y) * s->w + x] = row[x] != 0;
    }
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
  }
  if (font != nullptr) TTF_CloseFont(font);
  TTF_Quit();
  if (mask.bits.empty()) throw std::runtime_error(file + " cannot draw \"" + utf8 + "\"");
  return mask;
}

}  // namespace

platform::Mask RenderWithFamily(const std::string& family, int size, const std::string& utf8,
                                std::string& file) {
  file = FindFamily(family);
  return Render(file, 0, size, utf8, false);
}

platform::Mask RenderGameFace(int size, const std::string& utf8) {
  const platform::text::FontChoice face = platform::text::ChooseFont();
  if (face.file.empty()) throw std::runtime_error("no font found through fontconfig");
  return Render(face.file, face.index, size, utf8, face.synthetic_bold);
}

}  // namespace art
