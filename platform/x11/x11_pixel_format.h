#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel {

// How an X server lays out a ZPixmap image of its root visual.
struct X11PixelFormat
{
    int bits_per_pixel = 32; // 8, 16, 24 or 32
    bool msb_first = false;  // the server's image byte order
    std::uint32_t red_mask = 0xff0000;
    std::uint32_t green_mask = 0x00ff00;
    std::uint32_t blue_mask = 0x0000ff;
};

// Converts `height` rows of `bytes_per_line` bytes into packed RGB888
// (width * height * 3 bytes at `out`). False when the format is not one we
// can read or the data is too short for the rows.
bool x11_zpixmap_to_rgb(const std::uint8_t* data, std::size_t size, int width, int height, int bytes_per_line,
                        const X11PixelFormat& format, std::uint8_t* out);

} // namespace ostrel
