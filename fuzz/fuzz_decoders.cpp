// The character-reference decoder in its three forms, and the UTF-8
// decoders against a plain decoder written from the WHATWG algorithm (one
// U+FFFD per maximal invalid subpart).

#include "fuzz/fuzz_support.h"

#include "files/office/xml_unescape.h"
#include "files/utf8_decode.h"

#include <vector>

using namespace ostrel;

namespace {

// The WHATWG "UTF-8 decoder", step by step, as the standard states it.
QString _whatwg_utf8(const QByteArray& bytes, bool* had_error)
{
    std::u32string points;
    char32_t code_point = 0;
    // bytes_needed is 0 between sequences; otherwise it is the number of continuation bytes the
    // lead byte called for.
    int bytes_seen = 0, bytes_needed = 0;
    // The range allowed for the next byte, narrowed by some lead bytes for their second byte only.
    unsigned lower = 0x80, upper = 0xBF;
    *had_error = false;
    // Runs one step past the last byte so that a sequence cut off by the end still gives its
    // single U+FFFD.
    for (int i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size()) {
            if (bytes_needed != 0) {
                points.push_back(0xFFFD);
                *had_error = true;
            }
            break;
        }
        const unsigned byte = static_cast<unsigned char>(bytes[i]);
        if (bytes_needed == 0) {
            if (byte <= 0x7F) {
                points.push_back(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                // C0 and C1 fall through to the error branch, since they could only begin overlong
                // forms.
                bytes_needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // E0 followed by less than A0 would be an overlong form of a value under U+0800;
                // ED followed by more than 9F would be a surrogate.
                if (byte == 0xE0)
                    lower = 0xA0;
                if (byte == 0xED)
                    upper = 0x9F;
                bytes_needed = 2;
                code_point = byte & 0xF;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                // F0 90 begins at U+10000 and F4 8F ends at U+10FFFF, so both limits keep the
                // value in the four-byte range.
                if (byte == 0xF0)
                    lower = 0x90;
                if (byte == 0xF4)
                    upper = 0x8F;
                bytes_needed = 3;
                code_point = byte & 0x7;
            } else {
                points.push_back(0xFFFD);
                *had_error = true;
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            code_point = 0;
            bytes_needed = bytes_seen = 0;
            lower = 0x80;
            upper = 0xBF;
            points.push_back(0xFFFD);
            *had_error = true;
            // The state was cleared above, so the byte is now judged as a lead byte and the loop
            // still advances: E2 82 41 gives U+FFFD and then "A".
            --i; // prepend the byte to the stream
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++bytes_seen != bytes_needed)
            continue;
        points.push_back(code_point);
        code_point = 0;
        bytes_needed = bytes_seen = 0;
    }
    return QString::fromUcs4(points.data(), static_cast<int>(points.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));

    bool had_error = false;
    const QString expected = _whatwg_utf8(bytes, &had_error);
    const QString lossy = decode_utf8_lossy(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    FUZZ_CHECK_DETAIL(lossy == expected, lossy);
    const std::optional<QString> strict =
        decode_utf8_strict(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // The flag is needed because a U+FFFD in the text proves nothing: EF BF BD is a valid encoding
    // of it.
    FUZZ_CHECK(strict.has_value() == !had_error);
    if (strict)
        FUZZ_CHECK(*strict == expected);

    // Pieces cut before or after ASCII bytes decode as their concatenation.
    std::vector<char16_t> buffer(static_cast<std::size_t>(bytes.size()) + 1);
    // Counts UTF-16 units. The buffer suffices because no input byte yields more than one unit;
    // four-byte sequences give two.
    std::size_t written = 0;
    int start = 0;
    for (int i = 0; i <= bytes.size(); ++i) {
        // An ASCII byte is never part of a longer sequence, so a cut before it splits no valid
        // character, and an unfinished sequence ends there either way. The end is always a cut,
        // which also covers empty input.
        const bool cut = i == bytes.size() || (static_cast<unsigned char>(bytes[i]) < 0x80 && (i % 3 == 0));
        if (!cut)
            continue;
        written += decode_utf8_lossy_into(bytes.constData() + start, static_cast<std::size_t>(i - start),
                                          buffer.data() + written);
        start = i;
    }
    FUZZ_CHECK(QString(reinterpret_cast<const QChar*>(buffer.data()), static_cast<int>(written)) == expected);

    // The three forms of the reference decoder agree.
    const QString whole = _xml_unescape(expected);
    QString in_place = expected;
    _xml_unescape_in_place(in_place);
    FUZZ_CHECK_DETAIL(in_place == whole, in_place + QStringLiteral(" / ") + whole);
    // The copy shares its data with expected until the non-const data() call detaches it, so the
    // span form overwrites only its own buffer.
    QString span = expected;
    const int length = _xml_unescape_span(reinterpret_cast<char16_t*>(span.data()), span.size());
    FUZZ_CHECK(length <= span.size());
    FUZZ_CHECK(span.left(length) == whole);
    return 0;
}
