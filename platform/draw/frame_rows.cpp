/*
 * Compares two frames row by row as raw bytes, gathers the differing rows into bands, and copies
 * each band as one block, since rows lie packed without padding.
 */
#include "platform/draw/frame_rows.h"

#include <cstring>

namespace platform {

RowBands AllRows(int height) {
  if (height <= 0) return {};
  return {RowBand{0, height}};
}

RowBands ChangedRows(const Surface& before, const Surface& after) {
  RowBands bands;
  const int w = after.width();
  const size_t row_bytes = static_cast<size_t>(w) * sizeof(Pixel);
  const Pixel* a = before.pixels().data();
  const Pixel* b = after.pixels().data();
  for (int y = 0; y < after.height(); ++y) {
    const size_t at = static_cast<size_t>(y) * w;
    if (std::memcmp(a + at, b + at, row_bytes) == 0) continue;
    // Rows 2, 3 and 5 differing give {2, 2} and {5, 1}: 2 + 2 is not 5.
    if (!bands.empty() && bands.back().first + bands.back().count == y)
      ++bands.back().count;
    else
      bands.push_back(RowBand{y, 1});
  }
  return bands;
}

void CopyRows(const Surface& from, const RowBands& rows, Surface& to) {
  const int w = from.width();
  for (const RowBand& band : rows) {
    // Nothing is clipped here: a band must lie inside both surfaces.
    const size_t at = static_cast<size_t>(band.first) * w;
    std::memcpy(to.pixels().data() + at, from.pixels().data() + at,
                static_cast<size_t>(band.count) * w * sizeof(Pixel));
  }
}

}  // namespace platform
