// Writes the frame a match should show for a given board, as a binary PPM, drawn here from
// first principles so that the end-to-end tests never trust the game's own drawing code.
//
//   expected_frame OUT.ppm ROW0 ROW1 ROW2 ROW3 ROW4 ROW5
//
// Each ROW is 8 characters, top row first: '.' empty, 'R' red piece, 'B' blue piece.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kColumns = 8;
constexpr int kRows = 6;

struct Rgb {
  std::uint8_t r, g, b;
};
static_assert(sizeof(Rgb) == 3, "written to the file as it is");

constexpr Rgb kTeal{0, 128, 128};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};

// Half-width of a piece's pixel row at vertical offsets 0..30 from its centre; the rows
// above and below the centre mirror each other.
constexpr int kHalfWidths[31] = {30, 30, 30, 30, 30, 30, 29, 29, 29, 29, 28, 28, 27, 27, 27, 26,
                                 25, 25, 24, 23, 22, 21, 20, 19, 18, 17, 15, 14, 11, 9,  5};

struct Frame {
  std::vector<Rgb> pixels = std::vector<Rgb>(static_cast<size_t>(kWidth) * kHeight, kTeal);
  void Set(int x, int y, Rgb c) { pixels[static_cast<size_t>(y) * kWidth + x] = c; }
};

void DrawPiece(Frame& frame, int column, int row, Rgb colour) {
  const int cx = 40 + 80 * column, cy = 40 + 80 * row;
  for (int dy = -30; dy <= 30; ++dy) {
    const int half = kHalfWidths[dy < 0 ? -dy : dy];
    for (int x = cx - half; x <= cx + half; ++x) frame.Set(x, cy + dy, colour);
  }
}

int Usage(const char* why) {
  std::fprintf(stderr, "expected_frame: %s\nusage: expected_frame OUT.ppm ROW0 .. ROW5\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 + kRows) return Usage("need an output file and 6 rows");
  Frame frame;
  for (int x = 80; x <= 560; x += 80)
    for (int y = 0; y < kHeight; ++y) frame.Set(x, y, kBlack);
  for (int y = 80; y <= 400; y += 80)
    for (int x = 0; x < kWidth; ++x) frame.Set(x, y, kBlack);
  for (int row = 0; row < kRows; ++row) {
    const char* cells = argv[2 + row];
    if (std::strlen(cells) != kColumns) return Usage("each row must be 8 characters");
    for (int column = 0; column < kColumns; ++column) {
      switch (cells[column]) {
        case '.':
          break;
        case 'R':
          DrawPiece(frame, column, row, kRed);
          break;
        case 'B':
          DrawPiece(frame, column, row, kBlue);
          break;
        default:
          return Usage("cells are '.', 'R' or 'B'");
      }
    }
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return Usage("cannot write the output file");
  std::fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
  const size_t bytes = frame.pixels.size() * sizeof(Rgb);
  const bool written = std::fwrite(frame.pixels.data(), 1, bytes, out) == bytes;
  if (std::fclose(out) != 0 || !written) return Usage("cannot write the output file");
  return 0;
}
