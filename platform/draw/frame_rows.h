// The rows of a frame that differ from the frame before it, in bands, so that a new frame
// costs what changed: only those rows are widened and sent to the window.
#pragma once

#include <vector>

#include "platform/draw/surface.h"

namespace platform {

// Rows first .. first + count - 1 of a frame.
struct RowBand {
  int first = 0;
  int count = 0;
  friend bool operator==(const RowBand&, const RowBand&) = default;
};
// Bands in order from the top, none touching another.
using RowBands = std::vector<RowBand>;

// All rows of a frame of that height, as one band (none for height 0).
RowBands AllRows(int height);
// The rows where after differs from before, adjacent ones joined; empty when the two are
// equal. Both the same size.
RowBands ChangedRows(const Surface& before, const Surface& after);
// Copies those rows of from into to; the same size.
void CopyRows(const Surface& from, const RowBands& rows, Surface& to);

}  // namespace platform
