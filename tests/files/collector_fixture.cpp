/*
 * Builds the sparse files, zip archives and small Word documents that tests read back from disk.
 * write_docx hands two members to write_zip, which goes through libzip, while write_sized starts
 * from write_file and then sets the file's length. Failures go through QtTest's checks, which
 * return from the helper alone, so the calling code runs on after one.
 */
#include "tests/files/collector_fixture.h"

#include "files/collector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <zip.h>

namespace ostrel::test {

namespace {

// libzip takes names in the file-name codec on POSIX and in UTF-8 on Windows.
QByteArray _zip_name(const QString& path)
{
#ifdef _WIN32
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

} // namespace

void write_sized(const QString& path, qint64 size, const QByteArray& head)
{
    write_file(path, head);
    QFile file(path);
    // Growing the file this way writes no data; a head longer than `size` is cut to `size`
    // instead.
    QVERIFY(file.resize(size));
}

void write_zip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& members)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    int error = 0;
    zip_t* archive = zip_open(_zip_name(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(archive);
    std::vector<QByteArray> keep; // libzip reads the buffers at close time
    keep.reserve(members.size());
    for (const auto& [name, data] : members) {
        keep.push_back(data);
        // The final 0 tells libzip not to free the buffer, which stays owned by this side.
        zip_source_t* source =
            zip_source_buffer(archive, keep.back().constData(), zip_uint64_t(data.size()), 0);
        QVERIFY(source);
        QVERIFY(zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) >= 0);
    }
    QCOMPARE(zip_close(archive), 0);
}

void write_docx(const QString& path, const QStringList& paragraphs)
{
    // Paragraphs go in unescaped, so an ampersand has to be passed as `&amp;`.
    QByteArray body;
    for (const QString& p : paragraphs)
        body += "<w:p><w:r><w:t>" + p.toUtf8() + "</w:t></w:r></w:p>";
    write_zip(path, {{QStringLiteral("[Content_Types].xml"), QByteArray("<Types/>")},
                     {QStringLiteral("word/document.xml"),
                      "<?xml version=\"1.0\"?><w:document><w:body>" + body + "</w:body></w:document>"}});
}

} // namespace ostrel::test
