#include "tests/text_oracle.h"

#include <SDL_ttf.h>

namespace zt {

platform::Mask PlainRendering(const platform::text::FontChoice& face, int size, const char* utf8) {
  platform::Mask m;
  if (TTF_Init() != 0) return m;
  TTF_Font* font = TTF_OpenFontIndex(face.file.c_str(), size, face.index);
  if (font != nullptr) {
    TTF_SetFontHinting(font, TTF_HINTING_MONO);
    if (SDL_Surface* s = TTF_RenderUTF8_Solid(font, utf8, SDL_Color{255, 255, 255, 255})) {
      m.width = s->w;
      m.height = s->h;
      for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
          m.bits.push_back(static_cast<const std::uint8_t*>(s->pixels)[y * s->pitch + x] != 0);
      SDL_FreeSurface(s);
    }
    TTF_CloseFont(font);
  }
  TTF_Quit();
  return m;
}

bool Ink(const platform::Mask& m, int x, int y) {
  return x >= 0 && y >= 0 && x < m.width && y < m.height && m.bits[y * m.width + x];
}

long InkCount(const platform::Mask& m) {
  long n = 0;
  for (auto b : m.bits) n += b != 0;
  return n;
}

long OverstrikeGain(const platform::Mask& m, int width) {
  long gain = 0;
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      if (!Ink(m, x, y) || Ink(m, x + 1, y)) continue;  // not the end of a run
      int gap = 0;
      while (gap < width && !Ink(m, x + 1 + gap, y)) ++gap;
      gain += gap;
    }
  return gain;
}

long Weight600Ink(const char* utf8, int size) {
  const platform::text::FontChoice face = platform::text::ChooseFont();
  const platform::Mask plain = PlainRendering(face, size, utf8);
  return InkCount(plain) +
         (face.synthetic_bold ? OverstrikeGain(plain, platform::text::OverstrikeWidth(size)) : 0);
}

}  // namespace zt
