#include "files/office/office_extract.h"

#include "core/i18n.h"
#include "files/office/document_text.h"
#include "files/office/sheet_scan.h"
#include "files/office/xml_unescape.h"
#include "files/office/zip_reader.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <vector>

namespace ostrel {

namespace {

constexpr int MAX_SHEET_VALUES = 400;
// Inflated in pieces of this size: a large document part is never held
// whole next to its text.
constexpr std::size_t DOCUMENT_CHUNK = 256 << 10;

QRegularExpression _pattern(const char* pattern, QRegularExpression::PatternOptions options = {})
{
    QRegularExpression re(QString::fromLatin1(pattern), options);
    re.optimize();
    return re;
}

// Inflates a part piece by piece and hands each window (the bytes a scan
// asked to see again, then the new ones) to scan(window, size, base, last),
// which returns the position in the part from which it needs the bytes
// again. Only one unfinished element is ever held: one larger than
// MAX_PENDING_BYTES is more than any real document has in one element, and
// the part counts as unreadable rather than held whole.
constexpr std::size_t PART_CHUNK = 256 << 10;
constexpr std::size_t MAX_PENDING_BYTES = 16 << 20;

template <class Scan> bool _stream_part(ZipReader& zip, const QString& name, Scan scan)
{
    const auto part = zip.open_part(name);
    if (!part)
        return false;
    std::vector<char> window;
    std::size_t have = 0;
    std::uint64_t base = 0;
    while (true) {
        if (window.size() < have + PART_CHUNK)
            window.resize(have + PART_CHUNK);
        const std::int64_t n = part->read(window.data() + have, PART_CHUNK);
        if (n < 0)
            return false;
        have += static_cast<std::size_t>(n);
        const bool last = n == 0;
        const std::uint64_t keep = scan(window.data(), have, base, last);
        if (last)
            return true;
        const auto drop = static_cast<std::size_t>(keep - base);
        std::memmove(window.data(), window.data() + drop, have - drop);
        have -= drop;
        base = keep;
        if (have > MAX_PENDING_BYTES)
            return false;
    }
}

// The digits of the first run of decimal digits in a name, as ASCII with
// leading zeros dropped, so that numbers of any length compare correctly.
QString _first_number(const QRegularExpression& digits, const QString& name)
{
    const QRegularExpressionMatch m = digits.match(name);
    QString out;
    for (const uint cp : m.captured(0).toUcs4()) {
        const int d = std::max(0, QChar::digitValue(cp));
        if (out.isEmpty() && d == 0)
            continue;
        out += QChar(u'0' + d);
    }
    return out;
}

bool _number_less(const QString& a, const QString& b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

QStringList _members_matching(const ZipReader& zip, const char* pattern)
{
    const QRegularExpression re = _pattern(pattern, QRegularExpression::UseUnicodePropertiesOption);
    QStringList out;
    for (const QString& name : zip.names())
        if (re.match(name, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchoredMatchOption)
                .hasMatch())
            out.append(name);
    return out;
}

} // namespace

std::optional<QString> extract_docx(const QString& path)
{
    const auto zip = ZipReader::open(path);
    if (!zip)
        return std::nullopt;
    const auto part = zip->open_part(QStringLiteral("word/document.xml"));
    if (!part)
        return std::nullopt;
    // Grown as the text comes: the declared size is the archive's word, and
    // most of a part is markup.
    DocumentText document(0);
    std::vector<char> buffer(DOCUMENT_CHUNK + DocumentText::LOOKAHEAD);
    std::size_t carried = 0;
    while (true) {
        const std::int64_t n = part->read(buffer.data() + carried, DOCUMENT_CHUNK);
        if (n < 0)
            return std::nullopt;
        const std::size_t have = carried + static_cast<std::size_t>(n);
        const std::size_t used = document.feed(buffer.data(), have, n == 0);
        if (n == 0)
            break;
        carried = have - used;
        std::memmove(buffer.data(), buffer.data() + used, carried);
    }
    QString text = document.take();
    _xml_unescape_in_place(text);
    return text;
}

std::optional<QString> extract_pptx(const QString& path)
{
    const auto zip = ZipReader::open(path);
    if (!zip)
        return std::nullopt;
    QStringList slides = _members_matching(*zip, "ppt/slides/slide\\d+\\.xml$");
    QVector<QPair<QString, QString>> keyed;
    keyed.reserve(slides.size());
    // Any decimal digits, as in the name pattern.
    const QRegularExpression digits = _pattern("\\d+", QRegularExpression::UseUnicodePropertiesOption);
    for (const QString& name : slides)
        keyed.append({_first_number(digits, name), name});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return _number_less(a.first, b.first); });

    // One pass over each slide as it is inflated, straight into the result:
    // a slide is never held whole, nor decoded whole.
    const QLatin1String newline("\n");
    QString text;
    int position = 0;
    for (const auto& slide : keyed) {
        if (++position > 1)
            text += QStringLiteral("\n\n");
        text += t("--- שקופית ") + QString::number(position) + QStringLiteral(" ---\n");
        ScanState runs;
        const bool read = _stream_part(*zip, slide.second,
                                       [&](const char* w, std::size_t n, std::uint64_t base, bool last) {
                                           return scan_slide_runs(w, n, base, last, runs, text, newline);
                                       });
        if (!read)
            return std::nullopt;
    }
    return text;
}

std::optional<QString> extract_xlsx(const QString& path)
{
    const auto zip = ZipReader::open(path);
    if (!zip)
        return std::nullopt;
    const QLatin1String newline("\n");

    QStringList pieces;
    const QString shared = QStringLiteral("xl/sharedStrings.xml");
    if (zip->contains(shared)) {
        QString piece = t("טקסטים בקובץ:") + newline;
        ScanState strings;
        const bool read =
            _stream_part(*zip, shared, [&](const char* w, std::size_t n, std::uint64_t base, bool last) {
                return scan_text_elements(w, n, base, last, strings, piece, newline);
            });
        if (!read)
            return std::nullopt;
        if (strings.count > 0)
            pieces.append(piece);
    }

    QStringList sheets = _members_matching(*zip, "xl/worksheets/sheet\\d+\\.xml$");
    // Character by character, by code point.
    std::stable_sort(sheets.begin(), sheets.end(),
                     [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    for (const QString& name : sheets) {
        QString piece = QStringLiteral("--- ") + name.mid(name.lastIndexOf(QLatin1Char('/')) + 1) +
                        QStringLiteral(" ---\n");
        QString values;
        ScanState texts;
        ScanState cells;
        // Both scans in one pass; each goes on from where it stopped.
        const bool read =
            _stream_part(*zip, name, [&](const char* w, std::size_t n, std::uint64_t base, bool last) {
                const std::uint64_t a = scan_text_elements(w, n, base, last, texts, piece, newline);
                const std::uint64_t b =
                    scan_values(w, n, base, last, cells, values, QLatin1String(", "), MAX_SHEET_VALUES);
                return std::min(a, b);
            });
        if (!read)
            return std::nullopt;
        if (cells.count > 0) {
            if (texts.count > 0)
                piece += newline;
            piece += t("ערכים: ") + values;
        } else if (texts.count == 0) {
            continue; // a sheet with neither is left out
        }
        pieces.append(piece);
    }
    return pieces.join(QStringLiteral("\n\n"));
}

} // namespace ostrel
