/*
 * Works out which pixels correctly drawn text should cover, as a reference for frames under test.
 * DefaultFace asks fontconfig for a font file and notes whether that face is too light;
 * PlainRendering turns the file and a string into a one-bit mask. DrawText smears the mask
 * rightwards for a light face, Weight600Ink counts the same ink without drawing, and DecidedFrame
 * puts such texts over a board. The chosen face is kept for the whole process, but each rendering
 * opens the font anew.
 */
#include "tests/text_oracle.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <vector>

namespace zt {

namespace {

std::string FcString(FcPattern* p, const char* object) {
  FcChar8* value = nullptr;
  return FcPatternGetString(p, object, 0, &value) == FcResultMatch
             ? reinterpret_cast<const char*>(value)
             : "";
}

}  // namespace

Face DefaultFace() {
  // The lookup runs once, and a failed one is kept too, as a face with an empty file.
  static const Face chosen = [] {
    Face best;
    if (!FcInit()) return best;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(oracle::kFontPattern));
    if (pattern == nullptr) return best;
    // fontconfig's weight scale: semibold is 180 there, the 600 of the CSS scale.
    const int weight = static_cast<int>(FcWeightFromOpenType(oracle::kFontWeight));
    // Adding appends to the pattern's values, so a weight already there has to go first or it
    // would still lead. The substitutions then fill in what the sort compares.
    FcPatternDel(pattern, FC_WEIGHT);
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    int best_rank = -1;
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
      FcPattern* font = fonts->fonts[i];
      Face f;
      f.file = FcString(font, FC_FILE);
      if (f.file.empty()) continue;
      f.family = FcString(font, FC_FAMILY);
      // A failed getter leaves its variable as it was, so the values set beforehand serve as
      // defaults: index 0, proportional, regular weight.
      FcPatternGetInteger(font, FC_INDEX, 0, &f.index);
      int spacing = FC_PROPORTIONAL;
      FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
      f.fixed_pitch = spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
      FcLangSet* langs = nullptr;
      f.japanese = FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
                   FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
      int face_weight = FC_WEIGHT_REGULAR;  // a variable face opens at its default
      FcPatternGetInteger(font, FC_WEIGHT, 0, &face_weight);
      f.lighter_than_semibold = face_weight < weight;
      // Japanese coverage outweighs fixed pitch: a proportional Japanese face scores 2, a fixed
      // one without Japanese 1, both together 3.
      const int rank = (f.japanese ? 2 : 0) + (f.fixed_pitch ? 1 : 0);
      if (rank > best_rank) {  // the first of each rank: fontconfig's closest match
        best_rank = rank;
        best = f;
      }
    }
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    return best;
  }();
  return chosen;
}

platform::Mask PlainRendering(const Face& face, int size, const char* utf8) {
  platform::Mask m;
  if (face.file.empty() || TTF_Init() != 0) return m;
  TTF_Font* font = TTF_OpenFontIndex(face.file.c_str(), size, face.index);
  if (font != nullptr) {
    TTF_SetFontHinting(font, TTF_HINTING_MONO);
    if (SDL_Surface* s = TTF_RenderUTF8_Solid(font, utf8, SDL_Color{255, 255, 255, 255})) {
      m.width = s->w;
      m.height = s->h;
      // The solid renderer stores one palette index per byte with 0 as background, so other values
      // are ink. Rows are pitch bytes apart, which may exceed the width.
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

// For the row #.##... and width 2, the first run gains 1 pixel before meeting the next and the
// second gains 2, so 3 in all. Ink is false past the mask, so a run at the right edge still gains
// the full width.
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

void DrawText(platform::Surface& frame, const oracle::Text& text) {
  const Face face = DefaultFace();
  const platform::Mask plain = PlainRendering(face, text.size, text.utf8);
  const int extra = face.lighter_than_semibold ? oracle::OverstrikeWidth(text.size) : 0;
  for (int my = 0; my < plain.height; ++my)
    for (int mx = 0; mx < plain.width; ++mx) {
      if (!Ink(plain, mx, my)) continue;
      const int y = text.y + my;
      for (int x = text.x + mx; x <= text.x + mx + extra; ++x)
        if (x >= 0 && y >= 0 && x < frame.width() && y < frame.height())
          frame.pixels()[static_cast<size_t>(y) * frame.width() + x] = text.colour;
    }
}

// Matches the pixels DrawText sets when the text lies wholly inside the frame, since nothing is
// clipped here.
long Weight600Ink(const char* utf8, int size) {
  const Face face = DefaultFace();
  const platform::Mask plain = PlainRendering(face, size, utf8);
  return InkCount(plain) +
         (face.lighter_than_semibold ? OverstrikeGain(plain, oracle::OverstrikeWidth(size)) : 0);
}

platform::Surface DecidedFrame(const oracle::Rows& rows,
                               std::initializer_list<const oracle::Text*> banners) {
  platform::Surface frame(oracle::kWidth, oracle::kHeight);
  const std::vector<std::uint32_t> board = oracle::MatchFrame(rows);
  // The copy goes by the board's length, so that must not exceed the frame's.
  std::copy(board.begin(), board.end(), frame.pixels().begin());
  for (const oracle::Text* banner : banners) DrawText(frame, *banner);
  for (const oracle::Text& line : oracle::kInstructions) DrawText(frame, line);
  return frame;
}

}  // namespace zt
