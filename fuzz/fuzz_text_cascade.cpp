// A hotkey text through the key-name parser, and file bytes through the
// collector's text cascade (strict UTF-8, else strict Windows-1255, else
// ISO-8859-1).

#include "fuzz/fuzz_support.h"

#include "files/text_codecs.h"
#include "files/utf8_decode.h"
#include "platform/key_names.h"

using namespace ostrel;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ParsedCombination parsed = parse_combination(text);
    FUZZ_CHECK(parsed.ok == parsed.error.empty());
    if (parsed.ok) {
        // The combination names exactly one key and no unknown modifier.
        FUZZ_CHECK((parsed.combination.modifiers & ~0xFu) == 0);
    }

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString got = decode_text_bytes(bytes);
    if (const auto utf8 = decode_utf8_strict(bytes.constData(), size))
        FUZZ_CHECK(got == *utf8);
    else if (const auto hebrew = decode_windows1255_strict(bytes.constData(), size))
        FUZZ_CHECK(got == *hebrew);
    else
        FUZZ_CHECK(got == decode_latin1(bytes.constData(), size));
    return 0;
}
