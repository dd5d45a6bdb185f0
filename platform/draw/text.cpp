// Text: one font, its file read as needed by one face that takes each size in turn, and
// a small cache of rendered lines, since the same few texts are drawn frame after frame.
#include "platform/draw/text.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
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
// FreeType reads a face's tables whole but its metrics and glyphs a few bytes at a time:
// small reads come from the last few blocks of the file read, which spares the first text
// some hundred system calls.
constexpr size_t kBlockBytes = 4096;
constexpr size_t kBlocks = 32;
// A larger file is not taken as a font (the largest CJK collections are about 40 MiB).
constexpr off_t kLargestFont = 64 << 20;

struct Block {
  std::int64_t at = -1;  // -1: empty
  size_t length = 0;     // less than kBlockBytes at the file's end
  std::array<char, kBlockBytes> bytes;
};

struct CachedLine {
  int size;
  std::string text;
  Mask mask;
};

// The font in use, from Use to Shutdown.
struct State {
  bool ready = false;  // TTF_Init done
  FoundFont font;
  TTF_Font* face = nullptr;  // null: no font, or it cannot be opened
  int face_size = 0;         // the size set on it; 0: none could be
  int size = kDefaultSize;
  std::list<CachedLine> cache;  // most recently used first
  std::vector<Block> blocks;    // of the font's file, filled in turn
  size_t next_block = 0;
  int read_error = 0;      // since Use the file read short (-1) or failed (errno)
  std::string draw_error;  // else why a line could not be drawn, when one could not
  bool problem_said = false;
} state;

std::string PatternString(FcPattern* p, const char* object) {
  FcChar8* value = nullptr;
  return FcPatternGetString(p, object, 0, &value) == FcResultMatch
             ? reinterpret_cast<const char*>(value)
             : "";
}

// The font's file opened for its faces; nullptr with errno saying why, EFBIG for a file
// over kLargestFont.
std::shared_ptr<const FontFile> OpenFont(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode) || st.st_size <= 0)
    error = EINVAL;  // not a regular file with something in it
  else if (st.st_size > kLargestFont)
    error = EFBIG;
  if (error != 0) {
    ::close(fd);
    errno = error;
    return nullptr;
  }
  return std::make_shared<const FontFile>(fd, static_cast<std::int64_t>(st.st_size));
}

// A face's own way into the font's file: a position of its own, each read a pread there.
struct Reader {
  std::shared_ptr<const FontFile> file;
  Sint64 at = 0;
};

Reader& ReaderOf(SDL_RWops* rw) {
  return *static_cast<Reader*>(rw->hidden.unknown.data1);
}

Sint64 ReaderSize(SDL_RWops* rw) {
  return ReaderOf(rw).file->size();
}

Sint64 ReaderSeek(SDL_RWops* rw, Sint64 offset, int whence) {
  Reader& r = ReaderOf(rw);
  const Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? r.at : r.file->size();
  if (offset < -base) return SDL_SetError("seek before the start of the font's file");
  r.at = base + offset;
  return r.at;
}

// Up to `n` bytes of the file at `at`; fewer at its end or on an error (kept for
// NewProblem).
size_t ReadAt(const FontFile& file, char* into, size_t n, std::int64_t at) {
  size_t got = 0;
  while (got < n) {
    const ssize_t k = ::pread(file.fd(), into + got, n - got, static_cast<off_t>(at + got));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && state.read_error == 0) state.read_error = errno;
    if (k <= 0) break;
    got += static_cast<size_t>(k);
  }
  return got;
}

// The kept block that holds the file's byte at `at`, read now when none does.
const Block& BlockAt(const FontFile& file, std::int64_t at) {
  const std::int64_t start = at - at % static_cast<std::int64_t>(kBlockBytes);
  for (const Block& b : state.blocks)
    if (b.at == start) return b;
  if (state.blocks.empty()) state.blocks.reserve(kBlocks);
  if (state.blocks.size() < kBlocks) state.blocks.emplace_back();
  Block& b = state.blocks[state.next_block++ % state.blocks.size()];
  b.length = ReadAt(file, b.bytes.data(), kBlockBytes, start);
  b.at = b.length > 0 ? start : -1;
  return b;
}

// Bytes the file no longer has, or cannot give, make a short read: FreeType fails what
// needed them, and the problem is kept for NewProblem. What was read before the file
// changed may still be given from the kept blocks: it is what the face would have read.
size_t ReaderRead(SDL_RWops* rw, void* into, size_t size, size_t count) {
  Reader& r = ReaderOf(rw);
  if (size == 0 || count > SIZE_MAX / size) return 0;
  const size_t wanted = size * count;
  auto* out = static_cast<char*>(into);
  size_t got = 0;
  if (wanted >= kBlockBytes) {
    got = ReadAt(*r.file, out, wanted, r.at);
  } else {
    while (got < wanted) {
      const std::int64_t at = r.at + static_cast<std::int64_t>(got);
      const Block& b = BlockAt(*r.file, at);
      const auto offset = static_cast<size_t>(at - b.at);
      if (b.at < 0 || offset >= b.length) break;
      const size_t n = std::min(wanted - got, b.length - offset);
      std::memcpy(out + got, b.bytes.data() + offset, n);
      got += n;
    }
  }
  // FreeType reads only within the size the file had: short means shortened since.
  if (got < wanted && state.read_error == 0) state.read_error = -1;
  r.at += static_cast<Sint64>(got);
  return got / size;
}

size_t ReaderWrite(SDL_RWops*, const void*, size_t, size_t) {
  return 0;
}

int ReaderClose(SDL_RWops* rw) {
  delete &ReaderOf(rw);
  SDL_FreeRW(rw);
  return 0;
}

SDL_RWops* StreamOf(const std::shared_ptr<const FontFile>& file) {
  auto* reader = new (std::nothrow) Reader{file, 0};
  SDL_RWops* rw = reader != nullptr ? SDL_AllocRW() : nullptr;
  if (rw == nullptr) {
    delete reader;
    return nullptr;
  }
  rw->type = SDL_RWOPS_UNKNOWN;
  rw->size = ReaderSize;
  rw->seek = ReaderSeek;
  rw->read = ReaderRead;
  rw->write = ReaderWrite;
  rw->close = ReaderClose;
  rw->hidden.unknown.data1 = reader;
  return rw;
}

// Eight palette indices at once: 1 in each byte that is ink (not 0), 0 elsewhere. No byte
// carries into the next: 0x7F + 0x7F stays below 0x100.
std::uint64_t InkBytes(std::uint64_t v) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  return ((((v & kLow7) + kLow7) | v) >> 7) & 0x0101010101010101ULL;
}

// One row of ink (anything not 0) as a mask row `width` pixels wider, each ink pixel also
// set on the `width` pixels to its right; `out` holds `n + width` zeros on entry. Eight
// pixels a step, as the banner's rows are long: ink first, then `width` passes that each
// spread it one pixel right, from the right end down, so that a pass reads only bytes it
// has not written yet.
void OverstrikeRow(const std::uint8_t* in, int n, int width, std::uint8_t* out) {
  size_t x = 0;
  for (; x + 8 <= static_cast<size_t>(n); x += 8) {
    std::uint64_t v;
    std::memcpy(&v, in + x, 8);
    v = InkBytes(v);
    std::memcpy(out + x, &v, 8);
  }
  for (; x < static_cast<size_t>(n); ++x) out[x] = in[x] != 0;
  const size_t length = static_cast<size_t>(n) + static_cast<size_t>(std::max(width, 0));
  for (int pass = 0; pass < width; ++pass) {
    size_t at = length;
    for (; at >= 9; at -= 8) {
      std::uint64_t here, left;
      std::memcpy(&here, out + at - 8, 8);
      std::memcpy(&left, out + at - 9, 8);
      here |= left;
      std::memcpy(out + at - 8, &here, 8);
    }
    for (; at > 1; --at) out[at - 1] |= out[at - 2];
  }
}

// The mask of a solid rendering (palette index 0 is the background, anything else ink),
// overstruck by `width` pixels in the same pass.
Mask MaskOf(const SDL_Surface& s, int width) {
  Mask mask{s.w + width, s.h, {}};
  mask.bits.assign(static_cast<size_t>(mask.width) * mask.height, 0);
  for (int y = 0; y < s.h; ++y)
    OverstrikeRow(static_cast<const std::uint8_t*>(s.pixels) + static_cast<size_t>(y) * s.pitch,
                  s.w, width, &mask.bits[static_cast<size_t>(y) * mask.width]);
  return mask;
}

// The face at that size. It is opened when the font is taken into use (its tables read
// then, whatever the size) and takes each size as text is drawn at it.
TTF_Font* Face(int size) {
  if (state.face == nullptr || size <= 0) return nullptr;
  if (state.face_size != size) {
    state.face_size = TTF_SetFontSize(state.face, size) == 0 ? size : 0;
    if (state.face_size == 0) return nullptr;
  }
  return state.face;
}

void Release() {
  state.cache.clear();
  if (state.face != nullptr) TTF_CloseFont(state.face);
  if (state.ready) TTF_Quit();
  state = State{};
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
  for (int y = 0; y < plain.height; ++y)
    OverstrikeRow(&plain.bits[static_cast<size_t>(y) * plain.width], plain.width, width,
                  &bold.bits[static_cast<size_t>(y) * bold.width]);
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
  found.source = OpenFont(found.choice.file);
  if (found.source == nullptr) {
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
  if (state.font.source == nullptr) return state.font.problem;
  // The stream is the face's from here: closed with it, or at once when it cannot open.
  if (SDL_RWops* stream = StreamOf(state.font.source))
    state.face = TTF_OpenFontIndexRW(stream, 1, kDefaultSize, state.font.choice.index);
  if (state.face == nullptr)
    return "cannot open the font " + state.font.choice.file + " (" + TTF_GetError() +
           "); text will not be shown";
  TTF_SetFontHinting(state.face, TTF_HINTING_MONO);
  state.face_size = kDefaultSize;
  return state.font.problem;
}

std::string Init() {
  return Use(FindFont());
}

void Shutdown() {
  Release();
}

FontFile::~FontFile() {
  ::close(fd_);
}

void WarmUp() {
  // One Latin letter: every face has it, and a line of it takes every step a line takes.
  TTF_Font* font = Face(state.face_size);
  if (font == nullptr) return;
  if (SDL_Surface* s = TTF_RenderUTF8_Solid(font, "a", SDL_Color{255, 255, 255, 255}))
    SDL_FreeSurface(s);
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
  // Solid rendering: palette index 0 is the background, anything else is ink.
  SDL_Surface* s =
      font != nullptr ? TTF_RenderUTF8_Solid(font, utf8, SDL_Color{255, 255, 255, 255}) : nullptr;
  if (s == nullptr) {
    // A font that opened fails at a real size: its file changed, or memory ran out.
    if (state.face != nullptr && state.size > 0 && state.draw_error.empty())
      state.draw_error = TTF_GetError();
    return nullptr;
  }
  const int bold = state.font.choice.synthetic_bold ? OverstrikeWidth(state.size) : 0;
  SDL_LockSurface(s);
  CachedLine line{state.size, utf8, MaskOf(*s, bold)};
  SDL_UnlockSurface(s);
  SDL_FreeSurface(s);
  state.cache.push_front(std::move(line));
  if (state.cache.size() > kCacheLines) state.cache.pop_back();
  return &state.cache.front().mask;
}

std::string NewProblem() {
  if ((state.read_error == 0 && state.draw_error.empty()) || state.problem_said) return "";
  state.problem_said = true;
  const std::string why = state.read_error < 0 ? "its file was shortened"
                          : state.read_error > 0
                              ? std::string("reading its file: ") + std::strerror(state.read_error)
                              : "drawing: " + state.draw_error;
  return "the font " + state.font.choice.file + " fails since it was taken into use (" + why +
         "); text not drawn before may be missing";
}

}  // namespace platform::text
