// Finds where a picture shows exactly inside a larger one, as the end-to-end tests under a
// compositor need: its screenshot holds the whole desktop, and the game's window lies
// wherever the compositor put it.
//
//   find_frame SCREEN.ppm PICTURE.ppm [SCALE [RING]]
//
// Both are binary PPMs (P6, 255). With SCALE k, each pixel of PICTURE stands for a k×k
// block of SCREEN (the nearest upscale). With RING r, the outermost r device pixels of the
// scaled picture are not compared (what a compositor or decoration draws over a window's
// edge). Prints "X Y", the top-left of the first exact match, and exits 0; exits 1 when
// there is none, 2 on a bad argument or file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows top first
  const unsigned char* At(int x, int y) const { return &rgb[3 * (std::size_t(y) * width + x)]; }
};

// Reads one header number, skipping blanks and comments.
bool ReadNumber(std::FILE* in, int& value) {
  int c = std::fgetc(in);
  while (c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
    if (c == '#') {
      while (c != '\n' && c != EOF) c = std::fgetc(in);
    }
    c = std::fgetc(in);
  }
  if (c < '0' || c > '9') return false;
  value = 0;
  while (c >= '0' && c <= '9') {
    if (value > 100000) return false;
    value = value * 10 + (c - '0');
    c = std::fgetc(in);
  }
  return true;  // the one blank after the last number is consumed
}

bool ReadPpm(const char* path, Picture& picture) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) return false;
  int maxval = 0;
  const bool ok = std::fgetc(in) == 'P' && std::fgetc(in) == '6' && ReadNumber(in, picture.width) &&
                  ReadNumber(in, picture.height) && ReadNumber(in, maxval) && maxval == 255 &&
                  picture.width > 0 && picture.height > 0;
  if (ok) {
    picture.rgb.resize(3 * std::size_t(picture.width) * picture.height);
    const bool read =
        std::fread(picture.rgb.data(), 1, picture.rgb.size(), in) == picture.rgb.size();
    std::fclose(in);
    return read;
  }
  std::fclose(in);
  return false;
}

bool Same(const unsigned char* a, const unsigned char* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Whether PICTURE, scaled by k, equals SCREEN from (ox, oy) on, within ring r of its edge.
bool MatchesAt(const Picture& screen, const Picture& picture, int k, int r, int ox, int oy) {
  for (int y = r; y < picture.height * k - r; ++y) {
    for (int x = r; x < picture.width * k - r; ++x) {
      if (!Same(screen.At(ox + x, oy + y), picture.At(x / k, y / k))) return false;
    }
  }
  return true;
}

int Usage(const char* why) {
  std::fprintf(stderr, "find_frame: %s\nusage: find_frame SCREEN.ppm PICTURE.ppm [SCALE [RING]]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) return Usage("need two pictures and at most a scale and a ring");
  int k = 1, r = 0;
  if (argc >= 4) {
    k = std::atoi(argv[3]);
    if (k < 1 || k > 8) return Usage("the scale is a whole number from 1 to 8");
  }
  if (argc == 5) {
    r = std::atoi(argv[4]);
    if (r < 0 || r > 8 || argv[4][0] < '0' || argv[4][0] > '9')
      return Usage("the ring is a whole number from 0 to 8");
  }
  Picture screen, picture;
  if (!ReadPpm(argv[1], screen)) return Usage("cannot read the screen picture");
  if (!ReadPpm(argv[2], picture)) return Usage("cannot read the picture to find");
  const int w = picture.width * k, h = picture.height * k;
  if (2 * r >= w || 2 * r >= h) return Usage("the ring leaves nothing of the picture");
  for (int oy = 0; oy + h <= screen.height; ++oy) {
    for (int ox = 0; ox + w <= screen.width; ++ox) {
      // The first pixel compared first: most places fail there at once.
      if (!Same(screen.At(ox + r, oy + r), picture.At(r / k, r / k))) continue;
      if (MatchesAt(screen, picture, k, r, ox, oy)) {
        std::printf("%d %d\n", ox, oy);
        return 0;
      }
    }
  }
  return 1;
}
