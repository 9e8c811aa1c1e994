#include "files/collector.h"

#include "core/i18n.h"
#include "files/native_fs.h"
#include "files/office/office_extract.h"
#include "files/text_codecs.h"
#include "files/tree_walk.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

namespace ostrel {

const std::array<OfficeType, 3> OFFICE_EXTRACTORS = {
    {{".docx", &extract_docx}, {".pptx", &extract_pptx}, {".xlsx", &extract_xlsx}}};

namespace {

using native_fs::Kind;
using native_fs::Name;
using native_fs::ReadResult;

enum class FileType
{
    unknown,
    text,
    image,
    pdf,
    office,
    legacy
};

struct TypeRow
{
    FileType type = FileType::unknown;
    int index = 0; // into IMAGE_MIME or OFFICE_EXTRACTORS
};

const QHash<QString, TypeRow>& _types()
{
    static const QHash<QString, TypeRow> table = [] {
        QHash<QString, TypeRow> rows;
        for (const char* ext : TEXT_EXTS)
            rows.insert(QLatin1String(ext), {FileType::text, 0});
        for (int i = 0; i < int(IMAGE_MIME.size()); ++i)
            rows.insert(QLatin1String(IMAGE_MIME[i].ext), {FileType::image, i});
        rows.insert(QLatin1String(PDF_EXT), {FileType::pdf, 0});
        for (int i = 0; i < int(OFFICE_EXTRACTORS.size()); ++i)
            rows.insert(QLatin1String(OFFICE_EXTRACTORS[i].ext), {FileType::office, i});
        for (const char* ext : LEGACY_OFFICE)
            rows.insert(QLatin1String(ext), {FileType::legacy, 0});
        return rows;
    }();
    return table;
}

bool _is_separator(QChar c)
{
#ifdef Q_OS_WIN
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
}

QString _base_name(const QString& path)
{
    int start = path.size();
    while (start > 0 && !_is_separator(path[start - 1]))
        --start;
    return path.mid(start);
}

QString _folder_base_name(QString path)
{
    while (!path.isEmpty() && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        path.chop(1);
    return _base_name(path);
}

QString _slashed(QString piece)
{
    piece.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return piece;
}

bool _has_non_space(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return true;
    }
    return false;
}

// Index in UTF-16 units just past the first `count` code points.
int _units_for_code_points(const QString& text, qint64 count)
{
    const QChar* p = text.constData();
    const int size = text.size();
    int i = 0;
    for (; count > 0 && i < size; --count)
        i += (p[i].isHighSurrogate() && i + 1 < size && p[i + 1].isLowSurrogate()) ? 2 : 1;
    return i;
}

// The state of one call, shared by its inner steps.
class Collection final
{
public:
    explicit Collection(const CollectLimits& limits_) : limits(limits_) {}

    void handle_file(const Name& path, Kind hint, const QString& base_name, const QString& rel);
    void _take_file(const Name& path, Kind hint, const QString& base_name, const QString& rel);
    void walk(const Name& root, const QString& prefix);
    CollectResult take() { return std::move(result); }

private:
    void add_text_block(const QString& rel, QString content);
    void skip(const QString& rel, const QString& reason)
    {
        result.skipped.append(rel + reason);
        result.skipped_names.append(rel);
    }
    bool budget_spent() const { return result.total_chars >= limits.max_total_text_chars; }
    void take_attachment(const Name& path, Kind hint, const QString& rel, const char* mime, qint64 max_bytes,
                         const QString& too_large_reason);
    void take_office(const Name& path, const QString& rel, OfficeExtractor extract);
    void take_text(const Name& path, Kind hint, const QString& rel);

    const CollectLimits& limits;
    CollectResult result;
    int pdf_count = 0;
};

// A FIFO, socket or device is never read (it could block or never end); it is
// refused as a type of file we do not take, in the words of that reason
// without its brackets, so that " (" + error + ")" gives the reason itself.
QString _unsupported_type_text()
{
    const QString reason = t(" (סוג קובץ לא נתמך)");
    return reason.mid(2, reason.size() - 3);
}

QString _os_reason(const ReadResult& read)
{
    if (read.status == ReadResult::not_regular)
        return t(" (סוג קובץ לא נתמך)");
    return QStringLiteral(" (") + read.error + QLatin1Char(')');
}

std::pair<std::optional<QString>, std::optional<QString>> _read_text(const Name& path, Kind hint,
                                                                     qint64 max_bytes, bool content_needed)
{
    ReadResult read = content_needed ? native_fs::read_file(path, hint, max_bytes)
                                     : native_fs::probe_file(path, hint, max_bytes);
    switch (read.status) {
    case ReadResult::ok:
        return {decode_text_bytes(read.bytes), std::nullopt};
    case ReadResult::too_large:
        return {std::nullopt, t("גדול מדי")};
    case ReadResult::not_regular:
        return {std::nullopt, _unsupported_type_text()};
    case ReadResult::failed:
        break;
    }
    return {std::nullopt, read.error};
}

// The OS takes a path only up to its first NUL, so a path text holding one
// would name a different file than the one it shows (the part after the NUL
// even becomes the displayed name). No real path holds one.
bool _names_no_path(const QString& path)
{
    return path.contains(QChar(0));
}

QString _invalid_path_text()
{
    return QString::fromStdString(std::make_error_code(std::errc::invalid_argument).message());
}

bool _looks_like_text(const Name& path, Kind hint)
{
    const ReadResult read = native_fs::read_head(path, hint, SNIFF_BYTES);
    return read.status == ReadResult::ok && !read.bytes.isEmpty() && !read.bytes.contains('\0');
}

void Collection::handle_file(const Name& path, Kind hint, const QString& base_name, const QString& rel)
{
    // A file that cannot be taken is one skip reason, whatever it throws
    // (memory running out while a large file is encoded, above all).
    try {
        _take_file(path, hint, base_name, rel);
    } catch (const std::bad_alloc&) {
        skip(rel, QStringLiteral(" (") + qt_error_string(ENOMEM) + QLatin1Char(')'));
    } catch (...) {
        skip(rel, t(" (שגיאה בקריאת הקובץ)"));
    }
}

void Collection::_take_file(const Name& path, Kind hint, const QString& base_name, const QString& rel)
{
    const QString ext = file_extension(base_name);
    const TypeRow row = _types().value(ext);
    switch (row.type) {
    case FileType::image:
        if (int(result.images.size()) >= limits.max_images) {
            skip(rel, t(" (יותר מדי תמונות)"));
            return;
        }
        take_attachment(path, hint, rel, IMAGE_MIME[row.index].mime, limits.max_file_bytes,
                        t(" (תמונה גדולה מדי)"));
        return;
    case FileType::pdf:
        if (pdf_count >= limits.max_pdfs) {
            skip(rel, t(" (יותר מדי קבצי PDF - עד ") + QString::number(limits.max_pdfs) + QLatin1Char(')'));
            return;
        }
        take_attachment(path, hint, rel, PDF_MIME, limits.pdf_max_bytes, t(" (PDF גדול מ-10MB)"));
        return;
    case FileType::office:
        take_office(path, rel, OFFICE_EXTRACTORS[row.index].extract);
        return;
    case FileType::legacy:
        skip(rel, t(" (פורמט אופיס ישן - שמור מחדש כ-docx/xlsx/pptx)"));
        return;
    case FileType::text:
        take_text(path, hint, rel);
        return;
    case FileType::unknown:
        break;
    }
    if (ext.isEmpty() || _looks_like_text(path, hint))
        take_text(path, hint, rel);
    else
        skip(rel, t(" (סוג קובץ לא נתמך)"));
}

void Collection::take_attachment(const Name& path, Kind hint, const QString& rel, const char* mime,
                                 qint64 max_bytes, const QString& too_large_reason)
{
    const ReadResult read = native_fs::read_file(path, hint, max_bytes);
    if (read.status == ReadResult::too_large) {
        skip(rel, too_large_reason);
        return;
    }
    if (read.status != ReadResult::ok) {
        skip(rel, _os_reason(read));
        return;
    }
    const QString mime_text = QLatin1String(mime);
    if (mime_text == QLatin1String(PDF_MIME))
        ++pdf_count;
    result.images.push_back(Attachment{read.bytes.toBase64(), mime_text, rel});
}

void Collection::take_office(const Name& path, const QString& rel, OfficeExtractor extract)
{
    qint64 size = 0;
    QString error;
    if (native_fs::stat_kind(path, size, error) != Kind::regular) {
        skip(rel, t(" (שגיאה בקריאת הקובץ)"));
        return;
    }
    if (size > limits.office_max_bytes) {
        skip(rel, t(" (קובץ גדול מדי)"));
        return;
    }
    const native_fs::OpenablePath openable(path);
    std::optional<QString> text;
    // Whatever goes wrong inside an extractor (memory running out on a
    // crafted archive, above all) is this file's failure, never the end of
    // the program.
    try {
        text = extract(openable.path());
    } catch (...) {
        text.reset();
    }
    if (!text) {
        skip(rel, t(" (שגיאה בקריאת הקובץ)"));
        return;
    }
    if (!_has_non_space(*text)) {
        skip(rel, t(" (לא נמצא טקסט בקובץ)"));
        return;
    }
    add_text_block(rel, std::move(*text));
}

void Collection::take_text(const Name& path, Kind hint, const QString& rel)
{
    // Once the budget is spent the text would be refused anyway; the file is
    // still opened so that an unreadable or oversized one keeps its own reason.
    auto [text, error] = _read_text(path, hint, limits.max_file_bytes, !budget_spent());
    if (error) {
        skip(rel, QStringLiteral(" (") + *error + QLatin1Char(')'));
        return;
    }
    add_text_block(rel, std::move(*text));
}

void Collection::add_text_block(const QString& rel, QString content)
{
    if (budget_spent()) {
        skip(rel, t(" (עברנו את מגבלת הטקסט הכוללת)"));
        return;
    }
    const qint64 room = limits.max_total_text_chars - result.total_chars;
    qint64 length = code_point_count(content);
    if (length > room) {
        content.truncate(_units_for_code_points(content, room));
        content += QLatin1Char('\n') + t("... [נחתך - הקובץ ארוך מדי]");
        length = code_point_count(content);
    }
    result.total_chars += length;
    result.text_blocks.append(t("===== קובץ: ") + rel + QStringLiteral(" =====\n") + content);
    result.text_names.append(rel);
}

void Collection::walk(const Name& root, const QString& prefix)
{
    walk_tree(
        root, prefix,
        [this](const Name& dir, const QString& rel_dir, const native_fs::Entry& entry) {
            const QString shown = native_fs::display(entry.name);
            handle_file(native_fs::join(dir, entry.name), entry.kind, shown,
                        rel_dir + QLatin1Char('/') + _slashed(shown));
        },
        [](const QString& parent, const QString& shown) -> QString {
            return parent + QLatin1Char('/') + _slashed(shown);
        });
}

} // namespace

CollectResult collect_paths(const QStringList& paths, const CollectLimits& limits)
{
    Collection collection(limits);
    for (const QString& path : paths) {
        if (_names_no_path(path))
            continue; // as a path that does not exist
        const Name native = native_fs::from_qstring(path);
        qint64 size = 0;
        QString error;
        switch (native_fs::stat_kind(native, size, error)) {
        case Kind::regular: {
            const QString base = _base_name(path);
            collection.handle_file(native, Kind::regular, base, base);
            break;
        }
        case Kind::directory:
            collection.walk(native, _folder_base_name(path));
            break;
        default: // missing, or a FIFO, socket or device: nothing at all
            break;
        }
    }
    return collection.take();
}

std::pair<std::optional<QString>, std::optional<QString>> read_text_file(const QString& path)
{
    if (_names_no_path(path))
        return {std::nullopt, _invalid_path_text()};
    return _read_text(native_fs::from_qstring(path), Kind::unknown, MAX_FILE_BYTES, true);
}

bool looks_like_text(const QString& path)
{
    return !_names_no_path(path) && _looks_like_text(native_fs::from_qstring(path), Kind::unknown);
}

QString rel_name(const QString& given_path, const QString& path_inside_folder)
{
    if (path_inside_folder.isEmpty())
        return _base_name(given_path);
    return _folder_base_name(given_path) + QLatin1Char('/') + _slashed(path_inside_folder);
}

QString file_extension(const QString& base_name)
{
    const int dot = base_name.lastIndexOf(QLatin1Char('.'));
    for (int i = 0; i < dot; ++i) {
        if (base_name[i] != QLatin1Char('.'))
            return base_name.mid(dot).toLower();
    }
    return QString();
}

qint64 code_point_count(const QString& text)
{
    const QChar* p = text.constData();
    const int size = text.size();
    qint64 count = size;
    for (int i = 1; i < size; ++i) {
        if (p[i].isLowSurrogate() && p[i - 1].isHighSurrogate()) {
            --count;
            ++i; // a low surrogate cannot start the next pair
        }
    }
    return count;
}

} // namespace ostrel
