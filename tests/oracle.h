// What the tests hold to be true about the game, written once and from first principles:
// the board's geometry and colours, the shape of a piece, every line of four, a model of
// a match, the frame a board must show, the texts a decided match shows over it and the
// games that end in a draw. It includes nothing from the game or the
// platform, so a fault there cannot hide by being copied into the expectation. Used by
// the unit tests, the replays, the random player, the soak and the end-to-end frame tool.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace oracle {

constexpr int kColumns = 8;
constexpr int kRows = 6;
constexpr int kCells = kColumns * kRows;
constexpr int kCell = 80;  // pixels per cell side
constexpr int kWidth = kColumns * kCell;
constexpr int kHeight = kRows * kCell;
constexpr int kPieceRadius = 30;

// Colours as 0xRRGGBB.
constexpr std::uint32_t kTeal = 0x008080;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kBlue = 0x0000FF;

// Half-width of a piece's pixel row at vertical offsets 0..30 from its centre; the rows
// above and below the centre mirror each other. 2,909 pixels in all.
constexpr int kDiscHalfWidths[kPieceRadius + 1] = {30, 30, 30, 30, 30, 30, 29, 29, 29, 29, 28,
                                                   28, 27, 27, 27, 26, 25, 25, 24, 23, 22, 21,
                                                   20, 19, 18, 17, 15, 14, 11, 9,  5};
constexpr int kDiscPixels = 2909;

// A line of four cells, (column, row) each, row 0 at the top.
using Line = std::array<std::pair<int, int>, 4>;

// Every line of four on the board, found by walking four directions from every cell:
// 84 of them.
const std::vector<Line>& LinesOfFour();

// "(c,r)-(c,r)", for messages.
std::string Describe(const Line& line);

// Board rows top to bottom, 8 characters each: '.' empty, 'R' red, 'B' blue.
using Rows = std::array<std::string, kRows>;

// True when every row has 8 characters, each '.', 'R' or 'B'.
bool ValidRows(const Rows& rows);

// The 640x480 frame of a match showing that board, 0xRRGGBB per pixel, row by row: teal,
// black grid lines at every multiple of 80 inside the window, the pieces centred in their
// cells with the half-widths above. The rows must be valid.
std::vector<std::uint32_t> MatchFrame(const Rows& rows);

enum class Result { Open, RedWins, BlueWins, Draw };

// A match as the players see it: pieces stack from the bottom of each column, Red moves
// first, four in a line of one colour wins, a full board without one is a draw.
struct Model {
  int cell[kColumns][kRows];  // -1 empty, 0 red, 1 blue; row 0 at the top
  int height[kColumns];
  int moves;

  Model() { Clear(); }
  void Clear();
  bool ColumnFull(int column) const { return height[column] == kRows; }
  int OpenRow(int column) const { return kRows - 1 - height[column]; }
  void Place(int column);         // the column must not be full
  int LinesOf(int colour) const;  // how many lines of four are all that colour
  Result Judge() const;
  Rows AsRows() const;
};

// What a board shows as settled: a colour with a line of four has won (Red's first:
// only the player who just moved can have one), a full board without a line is a draw.
// The rows must be valid.
Result Judge(const Rows& rows);

// Games that fill the board without a line of four: the column of each move, Red first.
// The first one's rows alternate RRBBRRBB and BBRRBBRR.
using Game = std::array<int, kCells>;
extern const std::array<Game, 2> kDrawGames;
inline const Game& kDrawMoves = kDrawGames[0];

// A line of text as the player sees it: drawn with its character cells' top-left corner
// at (x, y), `size` pixels high, solid in one colour, in the default font at weight 600.
struct Text {
  const char* utf8;
  int size;
  int x, y;
  std::uint32_t colour;
};

// The banner over a decided board; several findings in one frame draw theirs in turn.
constexpr Text kRedBanner = {"Red Win!", 100, 130, 200, 0xD7003A};
constexpr Text kBlueBanner = {"Blue Win!", 100, 130, 200, 0x000080};
constexpr Text kDrawBanner = {"Draw!", 100, 200, 200, 0x800080};
// The banner a result shows; nullptr for an open match.
const Text* BannerOf(Result result);

// Under every banner, practically black: "to play again, press x and then z" and "to
// quit, press the esc key at the top left".
constexpr std::uint32_t kInstructionInk = 0x010100;
constexpr Text kInstructions[2] = {
    {"もう一度遊ぶ場合はxキーを押した後ｚキーを押してください。", 20, 50, 100, kInstructionInk},
    {"終了する場合は左上のescキーを押してください", 20, 50, 130, kInstructionInk},
};

// The default font: what fontconfig offers for this pattern at weight 600 (semibold), a
// fixed-pitch face with Japanese characters preferred, then any face with Japanese
// characters, then any face. Drawn without anti-aliasing.
constexpr const char* kFontPattern = "monospace:lang=ja";
constexpr int kFontWeight = 600;

// A face lighter than semibold is emboldened by overstrike: each of its ink pixels is also
// drawn on this many pixels to its right, 3 % of the character height rounded, at least 1
// (3 at size 100, 1 at size 20).
constexpr int OverstrikeWidth(int size) {
  const int rounded = (size * 3 + 50) / 100;
  return rounded < 1 ? 1 : rounded;
}

}  // namespace oracle
