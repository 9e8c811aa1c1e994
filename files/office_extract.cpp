#include "files/office_extract.h"

#include "app/i18n.h"
#include "files/utf8_decode.h"
#include "files/zip_reader.h"

#include <QRegularExpression>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cstring>

namespace ostrel {

namespace {

constexpr int MAX_SHEET_VALUES = 400;
constexpr char PARAGRAPH_END[] = "</w:p>";
constexpr std::size_t PARAGRAPH_END_LEN = sizeof(PARAGRAPH_END) - 1;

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

// Captured group 1 of every match, each with its references decoded (or raw).
QStringList _captures(const QRegularExpression& re, const QString& text, bool unescape, int limit = -1)
{
    QStringList out;
    auto it = re.globalMatch(text, 0, QRegularExpression::NormalMatch, MATCH_OPTIONS);
    while (it.hasNext() && (limit < 0 || out.size() < limit)) {
        const QRegularExpressionMatch m = it.next();
        out.append(unescape ? _xml_unescape(m.captured(1)) : m.captured(1));
    }
    return out;
}

bool _paragraph_end_at(const char* p, const char* end)
{
    return static_cast<std::size_t>(end - p) >= PARAGRAPH_END_LEN &&
           std::memcmp(p, PARAGRAPH_END, PARAGRAPH_END_LEN) == 0;
}

// In one pass, what "every </w:p> becomes a line break, then every match of
// <[^>]+> is deleted" gives on the decoded text. A tag runs from "<" to the
// next ">" that no </w:p> consumed, and holds at least one character. Tags
// begin and end at ASCII bytes, where a UTF-8 decoder starts afresh, so the
// text between them can be decoded piece by piece.
QString _strip_document(const QByteArray& xml)
{
    const char* p = xml.constData();
    const char* const end = p + xml.size();
    QString out;
    out.resize(xml.size());
    char16_t* const base = reinterpret_cast<char16_t*>(out.data());
    char16_t* o = base;
    const char* segment = p;
    const char* no_tag_end_from = end; // past here no ">" closes a tag
    const auto flush = [&](const char* upto) {
        o += decode_utf8_lossy_into(segment, static_cast<std::size_t>(upto - segment), o);
    };

    while (p < end) {
        const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (!lt)
            break;
        if (_paragraph_end_at(lt, end)) {
            flush(lt);
            *o++ = u'\n';
            p = segment = lt + PARAGRAPH_END_LEN;
            continue;
        }
        const char* gt = nullptr;
        if (lt + 1 < no_tag_end_from) {
            const char* k = lt + 1;
            while (k < end) {
                const char* g =
                    static_cast<const char*>(std::memchr(k, '>', static_cast<std::size_t>(end - k)));
                if (!g)
                    break;
                const bool closes_paragraph_end =
                    g - lt > static_cast<std::ptrdiff_t>(PARAGRAPH_END_LEN - 1) &&
                    _paragraph_end_at(g + 1 - PARAGRAPH_END_LEN, end);
                if (!closes_paragraph_end) {
                    gt = g;
                    break;
                }
                k = g + 1;
            }
            if (!gt)
                no_tag_end_from = lt;
        }
        if (!gt || gt == lt + 1) {
            // A "<" that opens no tag stays in the text.
            p = lt + 1;
            continue;
        }
        flush(lt);
        p = segment = gt + 1;
    }
    flush(end);
    out.truncate(static_cast<int>(o - base));
    if (out.size() < xml.size() / 2)
        out.squeeze();
    return out;
}

// The digits of the first run of decimal digits in a name, as ASCII with
// leading zeros dropped, so that numbers of any length compare correctly.
QString _first_number(const QString& name)
{
    static const QRegularExpression digits = _pattern("\\d+", QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = digits.match(name);
    QString out;
    for (const uint cp : m.captured(0).toUcs4()) {
        const int d = QChar::digitValue(cp);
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
    auto xml = zip->read(QStringLiteral("word/document.xml"));
    if (!xml)
        return std::nullopt;
    const QString text = _strip_document(*xml);
    xml.reset();
    return _xml_unescape(text);
}

std::optional<QString> extract_pptx(const QString& path)
{
    const auto zip = ZipReader::open(path);
    if (!zip)
        return std::nullopt;
    QStringList slides = _members_matching(*zip, "ppt/slides/slide\\d+\\.xml$");
    QVector<QPair<QString, QString>> keyed;
    keyed.reserve(slides.size());
    for (const QString& name : slides)
        keyed.append({_first_number(name), name});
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
                      _captures(text_run, _decode(*xml), true).join(QLatin1Char('\n')));
    }
    return blocks.join(QStringLiteral("\n\n"));
}

std::optional<QString> extract_xlsx(const QString& path)
{
    const auto zip = ZipReader::open(path);
    if (!zip)
        return std::nullopt;
    // Only elements named exactly "t" (a name such as "tabColor" merely
    // begins so); a self-closing <t/> holds no text.
    const QRegularExpression text_element =
        _pattern("<t(?:[ \\t\\r\\n][^>]*)?(?<!/)>(.*?)</t>", QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpression value_element = _pattern("<v>([^<]{1,40})</v>");

    QStringList pieces;
    const QString shared = QStringLiteral("xl/sharedStrings.xml");
    if (zip->contains(shared)) {
        const auto xml = zip->read(shared);
        if (!xml)
            return std::nullopt;
        const QStringList strings = _captures(text_element, _decode(*xml), true);
        if (!strings.isEmpty())
            pieces.append(t("טקסטים בקובץ:") + QLatin1Char('\n') + strings.join(QLatin1Char('\n')));
    }

    QStringList sheets = _members_matching(*zip, "xl/worksheets/sheet\\d+\\.xml$");
    // Character by character, by code point.
    std::stable_sort(sheets.begin(), sheets.end(),
                     [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    for (const QString& name : sheets) {
        const auto xml = zip->read(name);
        if (!xml)
            return std::nullopt;
        const QString text = _decode(*xml);
        QStringList parts;
        const QStringList texts = _captures(text_element, text, true);
        if (!texts.isEmpty())
            parts.append(texts.join(QLatin1Char('\n')));
        const QStringList values = _captures(value_element, text, false, MAX_SHEET_VALUES);
        if (!values.isEmpty())
            parts.append(t("ערכים: ") + values.join(QStringLiteral(", ")));
        if (!parts.isEmpty())
            pieces.append(QStringLiteral("--- ") + name.mid(name.lastIndexOf(QLatin1Char('/')) + 1) +
                          QStringLiteral(" ---\n") + parts.join(QLatin1Char('\n')));
    }
    return pieces.join(QStringLiteral("\n\n"));
}

} // namespace ostrel
