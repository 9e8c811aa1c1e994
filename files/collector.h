#pragma once

// Turns dropped files and folders into what a files conversation sends: text
// blocks (each under a header line), image and PDF attachments, and one skip
// reason for every file that was not taken. All limits and the text budget
// apply to one call.

#include "ai/history_message.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace ostrel {

constexpr qint64 MAX_TOTAL_TEXT_CHARS = 200000; // code points, headers not counted
constexpr qint64 MAX_FILE_BYTES = 2000000;      // an image or a plain-text file
constexpr qint64 OFFICE_MAX_BYTES = 5 * MAX_FILE_BYTES;
constexpr int MAX_IMAGES = 6; // attachments (images and PDFs) before an image is refused
constexpr qint64 PDF_MAX_BYTES = 10000000;
constexpr int MAX_PDFS = 3;
constexpr qint64 SNIFF_BYTES = 4096;

inline constexpr std::array<const char*, 39> TEXT_EXTS = {
    ".txt",  ".md",  ".py",  ".js",  ".ts",  ".jsx", ".tsx",    ".json", ".html",     ".htm",
    ".css",  ".php", ".sh",  ".bat", ".ps1", ".sql", ".xml",    ".yaml", ".yml",      ".ini",
    ".conf", ".cfg", ".env", ".log", ".csv", ".tsv", ".c",      ".cpp",  ".h",        ".java",
    ".go",   ".rs",  ".rb",  ".pl",  ".lua", ".vue", ".svelte", ".toml", ".gitignore"};

struct ImageType
{
    const char* ext;
    const char* mime;
};
inline constexpr std::array<ImageType, 6> IMAGE_MIME = {{{".png", "image/png"},
                                                         {".jpg", "image/jpeg"},
                                                         {".jpeg", "image/jpeg"},
                                                         {".gif", "image/gif"},
                                                         {".webp", "image/webp"},
                                                         {".bmp", "image/bmp"}}};

inline constexpr const char* PDF_EXT = ".pdf";
inline constexpr const char* PDF_MIME = "application/pdf";

using OfficeExtractor = std::optional<QString> (*)(const QString& path);
struct OfficeType
{
    const char* ext;
    OfficeExtractor extract;
};
extern const std::array<OfficeType, 3> OFFICE_EXTRACTORS;

inline constexpr std::array<const char*, 3> LEGACY_OFFICE = {".doc", ".ppt", ".xls"};

// Folder names the walk never enters (exact, case-sensitive); names beginning
// with "." are left out as well.
inline constexpr std::array<const char*, 9> SKIP_DIRS = {
    "dist", "venv", "build", "__pycache__", "node_modules", ".git", ".idea", ".venv", ".vscode"};

// The limits of one call. Tests and benchmarks may widen them; the program
// uses the defaults.
struct CollectLimits
{
    qint64 max_total_text_chars = MAX_TOTAL_TEXT_CHARS;
    qint64 max_file_bytes = MAX_FILE_BYTES;
    qint64 office_max_bytes = OFFICE_MAX_BYTES;
    int max_images = MAX_IMAGES;
    qint64 pdf_max_bytes = PDF_MAX_BYTES;
    int max_pdfs = MAX_PDFS;
};

struct CollectResult
{
    // "===== קובץ: " + relative name + " =====\n" + the text, in order taken.
    QStringList text_blocks;
    // The relative name of each text block, index for index, so a caller can
    // list what was loaded without taking the header apart.
    QStringList text_names;
    // Images and PDFs in the order taken, each with "name" set.
    std::vector<Attachment> images;
    // Relative name followed by the reason (every reason begins with a blank).
    QStringList skipped;
    // The relative name in each skip entry, index for index.
    QStringList skipped_names;
    // Code points taken into text blocks by this call.
    qint64 total_chars = 0;
};

// Never fails on account of a file; a path that does not exist, or is neither
// a file nor a folder (a FIFO, a device), gives nothing at all.
CollectResult collect_paths(const QStringList& paths, const CollectLimits& limits = {});

// The decoded text, or the error text (one of the two is present). The size
// limit is MAX_FILE_BYTES.
std::pair<std::optional<QString>, std::optional<QString>> read_text_file(const QString& path);

// True when the file's first bytes (at most SNIFF_BYTES) hold no zero byte and
// at least one byte could be read.
bool looks_like_text(const QString& path);

// The name shown for a file: its base name when given directly, else the
// given folder's base name, "/", and the path inside the folder with every
// "\" turned into "/".
QString rel_name(const QString& given_path, const QString& path_inside_folder = QString());

// ".jpg" for "Photo.JPG", ".gz" for "a.tar.gz", "." for "notes.", and empty
// for "Makefile", ".env" or "...".
QString file_extension(const QString& base_name);

// Number of Unicode code points in `text` (a surrogate pair counts once).
qint64 code_point_count(const QString& text);

} // namespace ostrel
