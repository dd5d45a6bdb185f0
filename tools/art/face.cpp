// Face lookup by family name, rendered through SDL_ttf like the game's own text.
#include "tools/art/face.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/draw/text.h"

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

struct Lettering {
  std::string folder;  // empty: masks are drawn every time and kept nowhere
  bool redraw = false;
} lettering;

// The font libraries' versions, as libraries.txt names them.
std::string Libraries() {
  const SDL_version* ttf = TTF_Linked_Version();
  int major = 0, minor = 0, patch = 0;
  TTF_GetFreeTypeVersion(&major, &minor, &patch);
  char text[96];
  std::snprintf(text, sizeof text, "SDL_ttf %d.%d.%d, FreeType %d.%d.%d", ttf->major, ttf->minor,
                ttf->patch, major, minor, patch);
  return text;
}

std::string ReadLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The file that keeps the mask for key: named by the key's FNV-1a hash, and holding the key.
std::filesystem::path MaskPath(const std::string& key) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.pbm", static_cast<unsigned long long>(h));
  return std::filesystem::path(lettering.folder) / name;
}

// A mask as a binary PBM file with the key in its comment; rows padded to whole bytes.
void WriteMask(const std::filesystem::path& path, const std::string& key,
               const platform::Mask& mask) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n# " << key << "\n" << mask.width << " " << mask.height << "\n";
  const int row_bytes = (mask.width + 7) / 8;
  for (int y = 0; y < mask.height; ++y) {
    std::string row(static_cast<size_t>(row_bytes), '\0');
    for (int x = 0; x < mask.width; ++x)
      if (mask.bits[static_cast<size_t>(y) * mask.width + x])
        row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    out << row;
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// The mask kept at path for key; false when there is none. Throws on a damaged file or one
// that holds another key (a clash of the hash).
bool ReadMask(const std::filesystem::path& path, const std::string& key, platform::Mask& mask) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string magic, comment;
  std::getline(in, magic);
  std::getline(in, comment);
  if (magic != "P4" || comment != "# " + key)
    throw std::runtime_error(path.string() + " is not the mask of \"" + key + "\"");
  in >> mask.width >> mask.height;
  in.get();
  if (!in || mask.width <= 0 || mask.height <= 0 || mask.width > 16384 || mask.height > 16384)
    throw std::runtime_error(path.string() + " has no valid size");
  const int row_bytes = (mask.width + 7) / 8;
  mask.bits.assign(static_cast<size_t>(mask.width) * mask.height, 0);
  std::string row(static_cast<size_t>(row_bytes), '\0');
  for (int y = 0; y < mask.height; ++y) {
    if (!in.read(row.data(), row_bytes)) throw std::runtime_error(path.string() + " is cut short");
    for (int x = 0; x < mask.width; ++x)
      mask.bits[static_cast<size_t>(y) * mask.width + x] =
          (static_cast<unsigned char>(row[static_cast<size_t>(x / 8)]) >> (7 - x % 8)) & 1;
  }
  return true;
}

// Solid rendering of one line with the face at file (face index), mono hinting and bold
// when asked for; an empty mask when nothing is drawn.
platform::Mask Draw(const std::string& file, int index, int size, const std::string& utf8,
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

// The mask of one line, kept in the lettering folder (see KeepLettering).
platform::Mask Render(const std::string& file, int index, int size, const std::string& utf8,
                      bool mono_bold) {
  if (lettering.folder.empty()) return Draw(file, index, size, utf8, mono_bold);
  // The font by its own file's name, not by a link to it (fonts-japanese-gothic.ttf).
  std::error_code error;
  std::filesystem::path font = std::filesystem::canonical(file, error);
  if (error) font = file;
  const std::string key = font.filename().string() + " " + std::to_string(index) + " " +
                          std::to_string(size) + (mono_bold ? " bold " : " plain ") + utf8;
  const std::filesystem::path path = MaskPath(key);
  platform::Mask mask;
  if (!lettering.redraw && ReadMask(path, key, mask)) return mask;
  if (TTF_Init() != 0) throw std::runtime_error(std::string("SDL_ttf: ") + TTF_GetError());
  const std::string here = Libraries();
  TTF_Quit();
  const std::filesystem::path record = std::filesystem::path(lettering.folder) / "libraries.txt";
  if (!lettering.redraw && ReadLine(record) != here)
    throw std::runtime_error("the lettering \"" + utf8 + "\" is not in " + lettering.folder +
                             ", and the rest of it was drawn with " + ReadLine(record) +
                             ", this machine has " + here +
                             ": draw all of it anew here (--redraw-lettering)");
  mask = Draw(file, index, size, utf8, mono_bold);
  WriteMask(path, key, mask);
  std::printf("lettering: wrote %s (%s)\n", path.string().c_str(), key.c_str());
  return mask;
}

}  // namespace

void KeepLettering(const std::string& folder, bool redraw) {
  lettering.folder = folder;
  lettering.redraw = redraw;
  std::filesystem::create_directories(folder);
  if (!redraw) return;
  // Every mask is drawn again below; those no longer drawn go.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".pbm") std::filesystem::remove(entry.path());
  if (TTF_Init() != 0) throw std::runtime_error(std::string("SDL_ttf: ") + TTF_GetError());
  const std::string here = Libraries();
  TTF_Quit();
  std::ofstream out(std::filesystem::path(folder) / "libraries.txt");
  out << here << "\n";
  if (!out.flush()) throw std::runtime_error("cannot write " + folder + "/libraries.txt");
}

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
