// Writes the frame a match should show for a given board, as a binary PPM, from the
// tests' oracle, so that the end-to-end tests never trust the game's own drawing code. A
// decided board (a line of four, or full) comes with its banner and the instruction
// lines, drawn by the text oracle.
//
//   expected_frame OUT.ppm ROW0 ROW1 ROW2 ROW3 ROW4 ROW5
//
// Each ROW is 8 characters, top row first: '.' empty, 'R' red piece, 'B' blue piece.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/oracle.h"
#include "tests/text_oracle.h"

namespace {

int Usage(const char* why) {
  std::fprintf(stderr, "expected_frame: %s\nusage: expected_frame OUT.ppm ROW0 .. ROW5\n", why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 + oracle::kRows) return Usage("need an output file and 6 rows");
  oracle::Rows rows;
  for (int r = 0; r < oracle::kRows; ++r) rows[r] = argv[2 + r];
  if (!oracle::ValidRows(rows)) return Usage("each row is 8 cells of '.', 'R' or 'B'");
  std::vector<std::uint32_t> frame = oracle::MatchFrame(rows);
  if (const oracle::Text* banner = oracle::BannerOf(oracle::Judge(rows))) {
    const platform::Surface decided = zt::DecidedFrame(rows, {banner});
    frame.assign(decided.pixels().begin(), decided.pixels().end());
  }
  std::vector<unsigned char> bytes;
  for (std::uint32_t p : frame) {
    bytes.push_back(static_cast<unsigned char>(p >> 16));
    bytes.push_back(static_cast<unsigned char>(p >> 8));
    bytes.push_back(static_cast<unsigned char>(p));
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) return Usage("cannot write the output file");
  std::fprintf(out, "P6\n%d %d\n255\n", oracle::kWidth, oracle::kHeight);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) return Usage("cannot write the output file");
  return 0;
}
