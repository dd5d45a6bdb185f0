// The default font: found through fontconfig, rendered by SDL_ttf without anti-aliasing,
// at weight 600. A face that has no such weight is emboldened by overstrike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/draw/surface.h"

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

// The font's file, kept open from the moment it is found: faces read it as they need it
// (the tables and glyphs they use, into FreeType's own memory), through the descriptor,
// never a mapping. A file removed, or replaced by another under its name, reads as it
// was; one shortened in place reads short, which fails what was not loaded yet, and one
// rewritten in place reads as any damaged font does: neither ever raises a signal.
class FontFile {
 public:
  FontFile(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;
  ~FontFile();
  int fd() const { return fd_; }
  std::int64_t size() const { return size_; }  // when it was opened

 private:
  const int fd_;
  const std::int64_t size_;
};

// The default font as found, its file open: faces at any size open from it at once, while
// finding it (fontconfig) takes long.
struct FoundFont {
  FontChoice choice;
  std::shared_ptr<const FontFile> source;  // null when there is none
  // For the player when the choice is not suitable (no Japanese characters, no font at
  // all, a file that cannot be read), else empty.
  std::string problem;
};

// ChooseFont, and when it finds nothing, what failed in `why`, in the player's words
// (no descriptors left, no configuration, no font installed).
FontChoice ChooseFontSaying(std::string& why);
// The chosen font with its file opened, and its problem for the player (`why`: what
// ChooseFontSaying said when nothing was chosen).
FoundFont FontFrom(FontChoice choice, const std::string& why);
// FontFrom(ChooseFontSaying(...)), all in the calling process. Touches nothing else here,
// so it may run on a thread of its own while the rest of the program goes on.
FoundFont FindFont();
// Text from now on uses that font (what was in use before is let go). Its face is opened
// here, so that the first text only sets its size. Returns its problem, or that the face
// cannot be opened.
std::string Use(FoundFont font);
// Use(FindFont()), for callers that can wait.
std::string Init();
// Lets go of the font in use.
void Shutdown();

// Readies the font in use for its first line: what a first line pays whatever its size and
// characters (the shaper's tables read, the code that loads and rasterizes a glyph brought
// in) is paid now, for a time nothing waits on it. Draws and keeps no line.
void WarmUp();
// Later text at this character height in pixels. Cheap to call: the face takes the size
// when a line not cached is drawn at it.
void SetSize(int size);
// The coverage mask of the text at the current size (1 = text colour), or nullptr when
// nothing is to be drawn (empty text, no font). Overstruck when the face is lighter than
// 600; the first character cell starts at the mask's left edge either way. Valid until
// the next call. A line rendered lately is given again as it was, whatever became of the
// file since.
const Mask* Render(const char* utf8);
// Once, after the font's file has stopped reading as it did (shortened since it was
// opened, or failing) or a line could not be drawn: the problem for the player; empty
// otherwise and every time after.
std::string NewProblem();

}  // namespace platform::text
