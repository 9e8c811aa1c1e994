#include "files/office/office_extract.h"

#include "core/i18n.h"
#include "files/office/document_text.h"
#include "files/office/sheet_scan.h"
#include "files/office/xml_unescape.h"
#include "files/office/zip_reader.h"
#include "files/utf8_decode.h"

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

QString _decode(const QByteArray& bytes)
{
    return decode_utf8_lossy(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QRegularExpression _pattern(const char* pattern, QRegularExpression::PatternOptions options = {})
{
    QRegularExpression re(QString::fromLatin1(pattern), options);
    re.optimize();
    return re;
}

// Decoded text is valid UTF-16 by construction; checking it again on every
// match would only cost time.
constexpr auto MATCH_OPTIONS = QRegularExpression::DontCheckSubjectStringMatchOption;

// Captured group 1 of every match, each with its references decoded.
QStringList _unescaped_captures(const QRegularExpression& re, const QString& text)
{
    QStringList out;
    auto it = re.globalMatch(text, 0, QRegularExpression::NormalMatch, MATCH_OPTIONS);
    while (it.hasNext())
        out.append(_xml_unescape(it.next().captured(1)));
    return out;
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
    DocumentText document(static_cast<std::size_t>(part->declared_size()));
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

    const QRegularExpression text_run =
        _pattern("<a:t>(.*?)</a:t>", QRegularExpression::DotMatchesEverythingOption);
    QStringList blocks;
    int position = 0;
    for (const auto& slide : keyed) {
        const auto xml = zip->read(slide.second);
        if (!xml)
            return std::nullopt;
        ++position;
        blocks.append(t("--- שקופית ") + QString::number(position) + QStringLiteral(" ---\n") +
                      _unescaped_captures(text_run, _decode(*xml)).join(QLatin1Char('\n')));
    }
    return blocks.join(QStringLiteral("\n\n"));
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
        const auto xml = zip->read(shared);
        if (!xml)
            return std::nullopt;
        QString piece = t("טקסטים בקובץ:") + newline;
        if (append_text_elements(xml->constData(), static_cast<std::size_t>(xml->size()), piece, newline) > 0)
            pieces.append(piece);
    }

    QStringList sheets = _members_matching(*zip, "xl/worksheets/sheet\\d+\\.xml$");
    // Character by character, by code point.
    std::stable_sort(sheets.begin(), sheets.end(),
                     [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    for (const QString& name : sheets) {
        const auto xml = zip->read(name);
        if (!xml)
            return std::nullopt;
        const auto size = static_cast<std::size_t>(xml->size());
        QString piece = QStringLiteral("--- ") + name.mid(name.lastIndexOf(QLatin1Char('/')) + 1) +
                        QStringLiteral(" ---\n");
        const int texts = append_text_elements(xml->constData(), size, piece, newline);
        QString values;
        if (append_values(xml->constData(), size, values, QLatin1String(", "), MAX_SHEET_VALUES) > 0) {
            if (texts > 0)
                piece += newline;
            piece += t("ערכים: ") + values;
        } else if (texts == 0) {
            continue; // a sheet with neither is left out
        }
        pieces.append(piece);
    }
    return pieces.join(QStringLiteral("\n\n"));
}

} // namespace ostrel
