#pragma once
// Pictures in memory (RGBA, rows from the top) and the contact sheet of a run's key moments.
#include <cstdint>
#include <vector>

namespace render {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    [[nodiscard]] bool empty() const { return width <= 0 || height <= 0; }
};

// The picture `factor` times smaller on each side (each pixel the mean of a factor x factor block).
[[nodiscard]] Picture Downscale(const Picture& picture, int factor);

// Tiles laid out left to right, top to bottom, `columns` a row, `gap` pixels apart and around,
// on a dark ground. Tiles may differ in size: each cell is as large as the largest tile.
[[nodiscard]] Picture ContactSheet(const std::vector<Picture>& tiles, int columns, int gap);

}  // namespace render
