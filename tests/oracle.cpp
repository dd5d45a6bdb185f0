/*
 * Works out by plain loops over cells and pixels how a board should look and be judged. One table
 * of lines, built on first use, feeds both verdicts: on a Model's numbers and on rows of text. A
 * match grows through Place, becomes text in AsRows and pixels in MatchFrame. Only ValidRows
 * checks its input, so rows from elsewhere must pass it before they are judged or drawn.
 */
#include "tests/oracle.h"

namespace oracle {

const std::vector<Line>& LinesOfFour() {
  static const std::vector<Line> lines = [] {
    std::vector<Line> out;
    // One of each pair of opposite directions, so no line is found twice: 30 across, 24 down and
    // 15 on each diagonal make 84.
    const int directions[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (int c = 0; c < kColumns; ++c)
      for (int r = 0; r < kRows; ++r)
        for (const auto& d : directions) {
          Line line;
          for (int k = 0; k < 4; ++k) line[k] = {c + k * d[0], r + k * d[1]};
          // The start is on the board and the line is straight, so checking the far end covers all
          // four cells.
          const auto [ec, er] = line.back();
          if (ec >= 0 && ec < kColumns && er >= 0 && er < kRows) out.push_back(line);
        }
    return out;
  }();
  return lines;
}

std::string Describe(const Line& line) {
  // Appended piece by piece: GCC 12 at -O3 sees a false overlap (-Wrestrict) in
  // `"(" + std::to_string(...)`.
  std::string out = "(";
  out += std::to_string(line[0].first);
  out += ',';
  out += std::to_string(line[0].second);
  out += ")-(";
  out += std::to_string(line[3].first);
  out += ',';
  out += std::to_string(line[3].second);
  out += ')';
  return out;
}

bool ValidRows(const Rows& rows) {
  for (const std::string& row : rows) {
    if (row.size() != kColumns) return false;
    for (char c : row)
      if (c != '.' && c != 'R' && c != 'B') return false;
  }
  return true;
}

std::vector<std::uint32_t> MatchFrame(const Rows& rows) {
  std::vector<std::uint32_t> frame(static_cast<size_t>(kWidth) * kHeight, kTeal);
  auto set = [&](int x, int y, std::uint32_t colour) {
    frame[static_cast<size_t>(y) * kWidth + x] = colour;
  };
  for (int x = kCell; x < kWidth; x += kCell)
    for (int y = 0; y < kHeight; ++y) set(x, y, kBlack);
  for (int y = kCell; y < kHeight; y += kCell)
    for (int x = 0; x < kWidth; ++x) set(x, y, kBlack);
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      const char piece = rows[r][c];
      if (piece != 'R' && piece != 'B') continue;
      // Column 0 is centred at x 40 and its disc spans 10 to 70, clear of the grid lines and the
      // frame's edge.
      const int cx = kCell / 2 + kCell * c, cy = kCell / 2 + kCell * r;
      for (int dy = -kPieceRadius; dy <= kPieceRadius; ++dy) {
        const int half = kDiscHalfWidths[dy < 0 ? -dy : dy];
        for (int x = cx - half; x <= cx + half; ++x) set(x, cy + dy, piece == 'R' ? kRed : kBlue);
      }
    }
  return frame;
}

void Model::Clear() {
  for (auto& column : cell)
    for (int& c : column) c = -1;
  for (int& h : height) h = 0;
  moves = 0;
}

void Model::Place(int column) {
  // Even moves are Red's, counting from 0. The cell is filled before height grows because OpenRow
  // reads height; for a full column OpenRow gives -1, outside the array.
  cell[column][OpenRow(column)] = moves % 2;
  ++height[column];
  ++moves;
}

int Model::LinesOf(int colour) const {
  int n = 0;
  for (const Line& line : LinesOfFour()) {
    bool all = true;
    for (const auto& [c, r] : line) all = all && cell[c][r] == colour;
    n += all;
  }
  return n;
}

Result Model::Judge() const {
  // Lines are looked for before the count, so a 48th piece that completes one wins instead of
  // drawing.
  if (LinesOf(0) > 0) return Result::RedWins;
  if (LinesOf(1) > 0) return Result::BlueWins;
  return moves == kCells ? Result::Draw : Result::Open;
}

Rows Model::AsRows() const {
  Rows rows;
  for (int r = 0; r < kRows; ++r) {
    rows[r] = std::string(kColumns, '.');
    for (int c = 0; c < kColumns; ++c) rows[r][c] = "RB."[cell[c][r] < 0 ? 2 : cell[c][r]];
  }
  return rows;
}

Result Judge(const Rows& rows) {
  auto has_line = [&](char colour) {
    for (const Line& line : LinesOfFour()) {
      bool all = true;
      for (const auto& [c, r] : line) all = all && rows[r][c] == colour;
      if (all) return true;
    }
    return false;
  };
  if (has_line('R')) return Result::RedWins;
  if (has_line('B')) return Result::BlueWins;
  for (const std::string& row : rows)
    if (row.find('.') != std::string::npos) return Result::Open;
  return Result::Draw;
}

const Text* BannerOf(Result result) {
  switch (result) {
    case Result::RedWins:
      return &kRedBanner;
    case Result::BlueWins:
      return &kBlueBanner;
    case Result::Draw:
      return &kDrawBanner;
    case Result::Open:
      break;
  }
  return nullptr;
}

// In the first game the lone early pieces in columns 2 and 6 shift the turn order: column 0, begun
// on move 1, has Blue at the bottom, column 2, begun on move 0, Red.
const std::array<Game, 2> kDrawGames = {{
    {2, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3,
     6, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7},
    // Played across the columns, the last piece topping column 4.
    {2, 0, 4, 0, 0, 0, 5, 0, 0, 1, 1, 2, 1, 1, 1, 2, 1, 3, 2, 4, 2, 4, 2, 5,
     3, 3, 3, 3, 4, 3, 4, 6, 5, 5, 6, 5, 5, 7, 6, 6, 6, 7, 7, 7, 6, 7, 7, 4},
}};

}  // namespace oracle
