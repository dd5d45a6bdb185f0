// Text: one font, open at the last four sizes used, and a small cache of rendered lines,
// since the same few texts are drawn frame after frame.
#include "platform/draw/text.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <list>
#include <new>
#include <utility>
#include <vector>

namespace platform::text {

namespace {

constexpr int kDefaultSize = 16;
constexpr size_t kCacheLines = 16;
constexpr size_t kOpenFaces = 4;
// A larger file is not taken as a font (the largest CJK collections are about 40 MiB).
constexpr off_t kLargestFont = 64 << 20;

struct CachedLine {
  int size;
  std::string text;
  Mask mask;
};

// The font in use, from Use to Shutdown.
struct State {
  bool ready = false;  // TTF_Init done
  FoundFont font;
  std::vector<std::pair<int, TTF_Font*>> faces;  // by size, oldest first; null: cannot open
  int size = kDefaultSize;
  std::list<CachedLine> cache;  // most recently used first
} state;

std::string PatternString(FcPattern* p, const char* object) {
  FcChar8* value = nullptr;
  return FcPatternGetString(p, object, 0, &value) == FcResultMatch
             ? reinterpret_cast<const char*>(value)
             : "";
}

// The face at that size, opened on first use; a face that cannot be opened is not tried
// again until it falls out of the few kept.
TTF_Font* Face(int size) {
  for (const auto& [s, font] : state.faces)
    if (s == size) return font;
  if (state.faces.size() >= kOpenFaces) {
    if (state.faces.front().second != nullptr) TTF_CloseFont(state.faces.front().second);
    state.faces.erase(state.faces.begin());
  }
  TTF_Font* font = nullptr;
  if (state.font.data != nullptr && size > 0) {
    SDL_RWops* bytes = SDL_RWFromConstMem(state.font.data.get(), static_cast<int>(state.font.size));
    if (bytes != nullptr) font = TTF_OpenFontIndexRW(bytes, 1, size, state.font.choice.index);
    if (font != nullptr) TTF_SetFontHinting(font, TTF_HINTING_MONO);
  }
  state.faces.emplace_back(size, font);
  return font;
}

void Release() {
  state.cache.clear();
  for (const auto& face : state.faces)
    if (face.second != nullptr) TTF_CloseFont(face.second);
  if (state.ready) TTF_Quit();
  state = State{};
}

// The whole file read into memory, so that no face ever reads the file again: one
// changed, shortened or removed while the game runs (a package upgrade, say) cannot reach
// the text, where a mapping of it would turn a shortened file into SIGBUS. nullptr with
// errno saying why; EFBIG for a file over kLargestFont.
std::shared_ptr<const void> ReadFont(const std::string& path, std::size_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  int error = 0;
  std::shared_ptr<std::uint8_t[]> bytes;
  std::size_t got = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode) || st.st_size <= 0) {
    error = EINVAL;  // not a regular file with something in it
  } else if (st.st_size > kLargestFont) {
    error = EFBIG;
  } else {
    const auto room = static_cast<std::size_t>(st.st_size);
    bytes.reset(new (std::nothrow) std::uint8_t[room]);
    if (bytes == nullptr) error = ENOMEM;
    while (bytes != nullptr && got < room) {
      const ssize_t n = ::read(fd, bytes.get() + got, room - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (error == 0 && got == 0) error = EINVAL;  // emptied since
  }
  ::close(fd);
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  size = got;
  return bytes;
}

}  // namespace

std::vector<FontChoice> FontCandidates(const char* pattern_text) {
  std::vector<FontChoice> found;
  if (!FcInit()) return found;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
  if (pattern == nullptr) return found;
  FcPatternDel(pattern, FC_WEIGHT);
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_SEMIBOLD);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    FontChoice c;
    c.file = PatternString(font, FC_FILE);
    if (c.file.empty()) continue;
    c.family = PatternString(font, FC_FAMILY);
    FcPatternGetInteger(font, FC_INDEX, 0, &c.index);
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
    c.fixed_pitch = spacing >= FC_DUAL;  // CJK faces are "dual": half and full width cells
    FcLangSet* langs = nullptr;
    c.japanese = FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
                 FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
    // A variable face as a whole reports a range, not one weight: its default instance
    // is what opens, taken as regular.
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    c.synthetic_bold = weight < FC_WEIGHT_SEMIBOLD;
    found.push_back(std::move(c));
  }
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  FcPatternDestroy(pattern);
  return found;
}

FontChoice ChooseFont() {
  FontChoice best;
  int best_rank = -1;
  for (FontChoice& c : FontCandidates(kDefaultPattern)) {
    const int rank = (c.japanese ? 2 : 0) + (c.fixed_pitch ? 1 : 0);
    if (rank > best_rank) {
      best_rank = rank;
      best = std::move(c);
      if (rank == 3) break;  // the sort order already prefers the closest match
    }
  }
  return best;
}

int OverstrikeWidth(int size) {
  // A real semibold's stems are about 1.4 times the regular's; IPA Gothic's are 7% of the
  // size, so 3% more brings it there. One pixel at every size would leave the banners
  // hardly heavier than the regular face.
  return std::max(1, (size * 3 + 50) / 100);
}

Mask Overstrike(const Mask& plain, int width) {
  width = std::max(width, 0);
  Mask bold{plain.width + width, plain.height, {}};
  bold.bits.assign(static_cast<size_t>(bold.width) * bold.height, 0);
  for (int y = 0; y < plain.height; ++y) {
    const std::uint8_t* in = &plain.bits[static_cast<size_t>(y) * plain.width];
    std::uint8_t* out = &bold.bits[static_cast<size_t>(y) * bold.width];
    for (int x = 0; x < plain.width; ++x)
      if (in[x]) std::fill(out + x, out + x + width + 1, std::uint8_t{1});
  }
  return bold;
}

FontChoice ChooseFontSaying(std::string& why) {
  FontChoice choice = ChooseFont();
  if (!choice.file.empty()) return choice;
  // Without descriptors or memory fontconfig reads nothing and says nothing of it: what
  // it lacked is asked of the system afterwards.
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int error = errno;
  if (probe < 0 && (error == EMFILE || error == ENFILE)) {
    why = std::string("out of file descriptors (") + std::strerror(error) + ")";
    return choice;
  }
  if (probe >= 0) ::close(probe);
  if (!FcInit()) {
    why = "fontconfig cannot load its configuration";
    return choice;
  }
  const FcFontSet* all = FcConfigGetFonts(nullptr, FcSetSystem);
  why = all == nullptr || all->nfont == 0
            ? "fontconfig knows no font (install fonts-ipafont-gothic)"
            : std::string("fontconfig offers no font file for ") + kDefaultPattern;
  return choice;
}

FoundFont FontFrom(FontChoice choice, const std::string& why) {
  FoundFont found;
  found.choice = std::move(choice);
  if (found.choice.file.empty()) {
    found.problem = "no font found through fontconfig: " + why + "; text will not be shown";
    return found;
  }
  found.data = ReadFont(found.choice.file, found.size);
  if (found.data == nullptr) {
    const int error = errno;
    found.problem = "cannot read the font " + found.choice.file + " (" + std::strerror(error) +
                    "); text will not be shown";
    return found;
  }
  if (!found.choice.japanese)
    found.problem = "no font with Japanese characters found; using " + found.choice.family +
                    ", Japanese text will be incomplete (install fonts-ipafont-gothic)";
  return found;
}

FoundFont FindFont() {
  std::string why;
  FontChoice choice = ChooseFontSaying(why);
  return FontFrom(std::move(choice), why);
}

std::string Use(FoundFont font) {
  Release();
  if (TTF_Init() != 0) return std::string("text cannot be drawn: ") + TTF_GetError();
  state.ready = true;
  state.font = std::move(font);
  return state.font.problem;
}

std::string Init() {
  return Use(FindFont());
}

void Shutdown() {
  Release();
}

void SetSize(int size) {
  state.size = size;
}

const Mask* Render(const char* utf8) {
  if (!state.ready || utf8 == nullptr || *utf8 == '\0') return nullptr;
  for (auto it = state.cache.begin(); it != state.cache.end(); ++it) {
    if (it->size == state.size && it->text == utf8) {
      state.cache.splice(state.cache.begin(), state.cache, it);
      return &state.cache.front().mask;
    }
  }
  TTF_Font* font = Face(state.size);
  if (font == nullptr) return nullptr;
  // Solid rendering: palette index 0 is the background, anything else is ink.
  SDL_Surface* s = TTF_RenderUTF8_Solid(font, utf8, SDL_Color{255, 255, 255, 255});
  if (s == nullptr) return nullptr;
  CachedLine line{state.size, utf8, Mask{s->w, s->h, {}}};
  line.mask.bits.resize(static_cast<size_t>(s->w) * s->h);
  SDL_LockSurface(s);
  for (int y = 0; y < s->h; ++y) {
    const auto* row =
        static_cast<const std::uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
    for (int x = 0; x < s->w; ++x) line.mask.bits[static_cast<size_t>(y) * s->w + x] = row[x] != 0;
  }
  SDL_UnlockSurface(s);
  SDL_FreeSurface(s);
  if (state.font.choice.synthetic_bold)
    line.mask = Overstrike(line.mask, OverstrikeWidth(state.size));
  state.cache.push_front(std::move(line));
  if (state.cache.size() > kCacheLines) state.cache.pop_back();
  return &state.cache.front().mask;
}

}  // namespace platform::text
