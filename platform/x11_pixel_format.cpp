/*
 * Checks a ZPixmap's format and size, then rewrites it row by row as packed RGB888. One common
 * 32-bit layout is handled by reordering bytes. The other accepted formats take the general path:
 * each pixel is assembled into an integer, and each colour mask, split once into a shift and a
 * maximum, picks out and scales its channel.
 */
#include "platform/x11_pixel_format.h"

namespace ostrel {

namespace {

struct Channel
{
    int shift = 0;
    std::uint32_t max = 0;
};

// Splits a mask into its distance from bit 0 and its largest channel value: 0xf800 gives shift 11
// and max 31. The set bits must be adjacent, since max serves both as mask and as full scale.
Channel _channel(std::uint32_t mask)
{
    Channel c;
    // A zero mask would keep the loop below running forever. Its max of 0 makes _scale return 0.
    if (!mask)
        return c;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++c.shift;
    }
    c.max = mask;
    return c;
}

std::uint8_t _scale(std::uint32_t pixel, const Channel& c)
{
    if (!c.max)
        return 0;
    const std::uint32_t v = (pixel >> c.shift) & c.max;
    if (c.max == 0xff)
        return std::uint8_t(v);
    // Adding half of max rounds to nearest: 16 of 31 gives 4095 / 31 = 132, where plain division
    // would give 131. Wide masks need the 64-bit product.
    return std::uint8_t((std::uint64_t(v) * 255u + c.max / 2) / c.max);
}

std::uint32_t _read_pixel(const std::uint8_t* p, int bytes, bool msb_first)
{
    std::uint32_t v = 0;
    if (msb_first) {
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | p[i];
    } else {
        // Starts at the last byte, the most significant here: 0x12, 0x34 in memory gives 0x3412.
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | p[i];
    }
    return v;
}

} // namespace

bool x11_zpixmap_to_rgb(const std::uint8_t* data, std::size_t size, int width, int height, int bytes_per_line,
                        const X11PixelFormat& format, std::uint8_t* out)
{
    const int bpp = format.bits_per_pixel;
    if (!data || !out || width <= 0 || height <= 0 || (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return false;
    const int bytes = bpp / 8;
    // The last row may lack its padding: two 12-byte lines of three 3-byte pixels need 12 + 9 = 21
    // bytes.
    if (bytes_per_line < width * bytes ||
        std::size_t(bytes_per_line) * std::size_t(height - 1) + std::size_t(width) * std::size_t(bytes) >
            size)
        return false;

    // The common case, a little-endian server with 8-bit channels in a
    // 32-bit pixel (B, G, R, X in memory), without the general shifts.
    if (bpp == 32 && !format.msb_first && format.red_mask == 0xff0000 && format.green_mask == 0xff00 &&
        format.blue_mask == 0xff) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src = data + std::size_t(y) * std::size_t(bytes_per_line);
            std::uint8_t* dst = out + std::size_t(y) * std::size_t(width) * 3;
            for (int x = 0; x < width; ++x, src += 4, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
        }
        return true;
    }

    const Channel r = _channel(format.red_mask), g = _channel(format.green_mask),
                  b = _channel(format.blue_mask);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = data + std::size_t(y) * std::size_t(bytes_per_line);
        std::uint8_t* dst = out + std::size_t(y) * std::size_t(width) * 3;
        for (int x = 0; x < width; ++x, src += bytes, dst += 3) {
            const std::uint32_t pixel = _read_pixel(src, bytes, format.msb_first);
            dst[0] = _scale(pixel, r);
            dst[1] = _scale(pixel, g);
            dst[2] = _scale(pixel, b);
        }
    }
    return true;
}

} // namespace ostrel
