#pragma once

#include <QByteArray>

namespace ostrel {

// PNG row filters (the PNG standard's filter types).
enum class PngFilter
{
    None = 0,
    Sub = 1,
    Up = 2,
};

struct PngOptions
{
    int level = 1; // zlib level: the user is waiting for the picture
    PngFilter filter = PngFilter::Up;
    bool run_length = false; // zlib's Z_RLE strategy: faster, matches only runs
    int threads = 0;         // 0: as many as the machine has, up to 4
};

// A PNG file (colour type 2, bit depth 8, no interlace) of packed RGB888 rows,
// top row first. Large images are deflated in stripes on several threads and
// joined into one zlib stream, which any decoder reads as usual.
QByteArray encode_png_rgb(const char* rgb, int width, int height, const PngOptions& options = {});

} // namespace ostrel
