/*
 * Shrinks RGBA pictures by averaging and sets several of them out on one opaque sheet. Both
 * functions read their input and return a new picture. Rows are packed without padding, so pixel
 * (x, y) starts at byte (y * width + x) * 4. The rgba vector has to hold width * height * 4 bytes,
 * since empty() looks at the sizes alone.
 */
#include "render/pictures.h"

#include <algorithm>
#include <cstring>

namespace render {

// Whole blocks count and the rest is dropped: at factor 4 a width of 10 gives 2, leaving out the
// last two columns.
Picture Downscale(const Picture& picture, int factor) {
    if (factor <= 1 || picture.empty()) return picture;
    Picture out;
    out.width = picture.width / factor;
    out.height = picture.height / factor;
    if (out.empty()) return {};
    out.rgba.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
    const auto n = static_cast<unsigned>(factor * factor);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c) {
                unsigned sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                        sum += picture.rgba[(static_cast<std::size_t>(y * factor + dy) * static_cast<std::size_t>(picture.width) +
                                             static_cast<std::size_t>(x * factor + dx)) *
                                                4 +
                                            static_cast<std::size_t>(c)];
                // Adding n / 2 rounds to nearest: at factor 2 a sum of 10 gives (10 + 2) / 4 = 3.
                out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width) + static_cast<std::size_t>(x)) * 4 +
                         static_cast<std::size_t>(c)] = static_cast<std::uint8_t>((sum + n / 2) / n);
            }
    return out;
}

Picture ContactSheet(const std::vector<Picture>& tiles, int columns, int gap) {
    Picture sheet;
    if (tiles.empty() || columns < 1) return sheet;
    int cellW = 0, cellH = 0;
    for (const Picture& t : tiles) {
        cellW = std::max(cellW, t.width);
        cellH = std::max(cellH, t.height);
    }
    const int count = static_cast<int>(tiles.size());
    const int cols = std::min(columns, count);
    // Rounded up: 5 tiles in 3 columns need (5 + 2) / 3 = 2 rows.
    const int rows = (count + cols - 1) / cols;
    sheet.width = gap + cols * (cellW + gap);
    sheet.height = gap + rows * (cellH + gap);
    sheet.rgba.assign(static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height) * 4, 0);
    for (std::size_t i = 0; i < sheet.rgba.size(); i += 4) {
        sheet.rgba[i] = 24;
        sheet.rgba[i + 1] = 26;
        sheet.rgba[i + 2] = 30;
        sheet.rgba[i + 3] = 255;
    }
    for (int i = 0; i < count; ++i) {
        const Picture& t = tiles[static_cast<std::size_t>(i)];
        // An empty tile keeps its cell, showing the ground, and has no bytes to take an address
        // of.
        if (t.empty()) continue;
        const int x0 = gap + (i % cols) * (cellW + gap), y0 = gap + (i / cols) * (cellH + gap);
        for (int y = 0; y < t.height; ++y)
            std::memcpy(&sheet.rgba[(static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(sheet.width) +
                                     static_cast<std::size_t>(x0)) *
                                    4],
                        &t.rgba[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) * 4],
                        static_cast<std::size_t>(t.width) * 4);
    }
    return sheet;
}

}  // namespace render
