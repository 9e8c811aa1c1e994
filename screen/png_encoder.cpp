/*
 * Turns packed RGB888 rows into a PNG held in memory. The picture is cut into horizontal stripes,
 * each filtered and deflated on its own: the first on the calling thread, the others on worker
 * threads where these can be made. Each stripe brings back its compressed bytes, checksum and raw
 * length, and after the join they are put in row order into one zlib stream inside a single IDAT
 * chunk. Workers share the pixels read-only and write only their own stripe, so no lock is needed.
 */
#include "screen/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace ostrel {

namespace {

// Rows below this are not worth a thread of their own.
constexpr int MIN_ROWS_PER_STRIPE = 128;
constexpr int MAX_THREADS = 4;

// Most significant byte first, as PNG fields and the zlib trailer both require: 1920 becomes 00 00
// 07 80.
void _put_u32(QByteArray& out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void _put_chunk(QByteArray& out, const char type[4], const char* data, int size)
{
    _put_u32(out, quint32(size));
    // An offset, not a pointer, because the appends below may reallocate the buffer. The CRC
    // covers type and data but not the length before them.
    const int at = out.size();
    out.append(type, 4);
    out.append(data, size);
    const auto* typed = reinterpret_cast<const Bytef*>(out.constData() + at);
    _put_u32(out, quint32(crc32(0, typed, uInt(size + 4))));
}

struct Stripe
{
    int first_row = 0;
    int rows = 0;
    std::vector<unsigned char> deflated;
    uLong adler = 1;
    uLong raw_size = 0;
    // Stays false when deflate cannot even be set up, which makes the whole encode return empty.
    bool ok = false;
};

void _filter_row(PngFilter filter, const unsigned char* row, const unsigned char* above, int row_bytes,
                 unsigned char* out)
{
    out[0] = static_cast<unsigned char>(filter);
    unsigned char* dst = out + 1;
    switch (filter) {
    case PngFilter::None:
        std::copy(row, row + row_bytes, dst);
        break;
    case PngFilter::Sub:
        std::copy(row, row + std::min(3, row_bytes), dst);
        // Three bytes back is the same channel of the pixel to the left; the first pixel has none
        // and is copied. Differences wrap modulo 256, so 5 - 10 is stored as 251.
        for (int i = 3; i < row_bytes; ++i)
            dst[i] = static_cast<unsigned char>(row[i] - row[i - 3]);
        break;
    case PngFilter::Up:
        if (!above) {
            std::copy(row, row + row_bytes, dst);
        } else {
            for (int i = 0; i < row_bytes; ++i)
                dst[i] = static_cast<unsigned char>(row[i] - above[i]);
        }
        break;
    }
}

// Deflates one horizontal stripe as a raw deflate fragment. All but the last
// end on a sync flush, so the fragments concatenate into one valid stream.
void _deflate_stripe(Stripe& stripe, const unsigned char* rgb, int width, bool last,
                     const PngOptions& options)
{
    const int row_bytes = width * 3;
    z_stream z{};
    if (deflateInit2(&z, options.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    const uLong raw_total = uLong(stripe.rows) * uLong(row_bytes + 1);
    // The output is sized once and never grown, so it must hold the worst case; the extra 16 bytes
    // leave room for the sync flush marker.
    stripe.deflated.resize(deflateBound(&z, raw_total) + 16);
    z.next_out = stripe.deflated.data();
    z.avail_out = uInt(stripe.deflated.size());

    std::vector<unsigned char> filtered(size_t(row_bytes) + 1);
    uLong adler = adler32(0, nullptr, 0);
    bool ok = true;
    for (int r = 0; r < stripe.rows && ok; ++r) {
        const int y = stripe.first_row + r;
        const unsigned char* row = rgb + size_t(y) * size_t(row_bytes);
        // A stripe's first row still refers to the row above it, which belongs to the previous
        // stripe. That is raw input, not a result, so no stripe waits for another.
        const unsigned char* above = y > 0 ? row - row_bytes : nullptr;
        _filter_row(options.filter, row, above, row_bytes, filtered.data());
        adler = adler32(adler, filtered.data(), uInt(filtered.size()));
        z.next_in = filtered.data();
        z.avail_in = uInt(filtered.size());
        const bool final_row = r + 1 == stripe.rows;
        const int flush = final_row ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH;
        const int rc = deflate(&z, flush);
        // Input left over means the output buffer ran full. The last stripe must also reach
        // Z_STREAM_END, or the stream would lack its final block.
        ok = z.avail_in == 0 && (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR);
        if (final_row && last)
            ok = ok && rc == Z_STREAM_END;
    }
    stripe.deflated.resize(stripe.deflated.size() - z.avail_out);
    deflateEnd(&z);
    stripe.adler = adler;
    stripe.raw_size = raw_total;
    stripe.ok = ok;
}

} // namespace

QByteArray encode_png_rgb(const char* rgb, int width, int height, const PngOptions& options)
{
    if (!rgb || width <= 0 || height <= 0)
        return {};
    const auto* pixels = reinterpret_cast<const unsigned char*>(rgb);

    int threads = options.threads > 0 ? options.threads : int(std::thread::hardware_concurrency());
    // 300 rows give 300 / 128 = 2 stripes, 1080 rows give 8, capped at 4. The lower bound of 1
    // covers short pictures and an unknown core count reported as 0.
    threads = std::clamp(std::min(threads, height / MIN_ROWS_PER_STRIPE), 1, MAX_THREADS);
    std::vector<Stripe> stripes(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        stripes[size_t(i)].first_row = height * i / threads;
        stripes[size_t(i)].rows = height * (i + 1) / threads - stripes[size_t(i)].first_row;
    }
    // A stripe whose thread cannot be made (the system is out of threads or
    // of memory for their stacks) is deflated here instead: the stripes are
    // independent, so the picture comes out the same, only later.
    std::vector<std::thread> workers;
    // Stripe 0 is kept for this thread. If a thread cannot be made, this stays at the index of the
    // failed stripe, where the fallback loop takes over.
    int started = 1;
    try {
        for (; started < threads; ++started)
            workers.emplace_back(_deflate_stripe, std::ref(stripes[size_t(started)]), pixels, width,
                                 started + 1 == threads, std::cref(options));
    } catch (const std::system_error&) {
    }
    _deflate_stripe(stripes[0], pixels, width, threads == 1, options);
    for (int i = started; i < threads; ++i)
        _deflate_stripe(stripes[size_t(i)], pixels, width, i + 1 == threads, options);
    for (std::thread& w : workers)
        w.join();

    QByteArray idat;
    size_t total = 2 + 4;
    for (const Stripe& s : stripes) {
        if (!s.ok)
            return {};
        total += s.deflated.size();
    }
    idat.reserve(int(total));
    // The two bytes read as one number must be divisible by 31: 0x7801 is 30721 = 31 * 991.
    idat.append(char(0x78)).append(char(0x01)); // deflate, 32 KiB window, check bits
    uLong adler = stripes[0].adler;
    for (size_t i = 0; i < stripes.size(); ++i) {
        idat.append(reinterpret_cast<const char*>(stripes[i].deflated.data()),
                    int(stripes[i].deflated.size()));
        if (i > 0)
            adler = adler32_combine(adler, stripes[i].adler, z_off_t(stripes[i].raw_size));
    }
    _put_u32(idat, quint32(adler));

    QByteArray png;
    // Signature 8, IHDR 25, and 12 bytes of framing each for IDAT and IEND make 57, so 64 avoids a
    // reallocation.
    png.reserve(idat.size() + 64);
    png.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    _put_u32(ihdr, quint32(width));
    _put_u32(ihdr, quint32(height));
    ihdr.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    _put_chunk(png, "IHDR", ihdr.constData(), ihdr.size());
    _put_chunk(png, "IDAT", idat.constData(), idat.size());
    _put_chunk(png, "IEND", nullptr, 0);
    return png;
}

} // namespace ostrel
