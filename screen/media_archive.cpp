#include "screen/media_archive.h"

#include "core/config.h"
#include "core/file_write.h"
#include "screen/conversation_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace ostrel {

QString _media_root(const AppConfig& cfg)
{
    const QFileInfo log(_effective_log_path(cfg));
    return QDir::toNativeSeparators(QDir(log.absolutePath()).filePath(QStringLiteral("ostrel_media")));
}

std::optional<QString> save_media_bytes(const AppConfig& cfg, const QByteArray& bytes, const QString& suffix)
{
    return save_media_bytes(cfg, bytes, suffix, QDateTime::currentDateTime());
}

bool media_archive_on(const AppConfig& cfg)
{
    return cfg.log_enabled() && cfg.log_media();
}

std::optional<QString> save_media_bytes(const AppConfig& cfg, const QByteArray& bytes, const QString& suffix,
                                        const QDateTime& now)
{
    if (!media_archive_on(cfg))
        return std::nullopt;
    // ASCII digits whatever the system locale, or the clean-up, which reads
    // folder names in the C locale, would never find these folders again.
    const QString day = QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd"));
    const QString time = QLocale::c().toString(now, QStringLiteral("HH-mm-ss"));
    const QDir day_dir(QDir(_media_root(cfg)).filePath(day));
    if (!QDir().mkpath(day_dir.path()))
        return std::nullopt;

    QString name = time + QLatin1Char('_') + suffix;
    for (int counter = 1;; ++counter) {
        const QString path = day_dir.filePath(name);
        if (!QFile::exists(path)) {
            // A file made between the check and the write is never
            // overwritten; an image cut short by a full disk is not kept.
            if (write_new_file(path, bytes))
                return day + QLatin1Char('/') + name;
            if (!QFile::exists(path))
                return std::nullopt;
        }
        name = time + QLatin1Char('-') + QString::number(counter) + QLatin1Char('_') + suffix;
    }
}

void cleanup_old_media(const AppConfig& cfg)
{
    cleanup_old_media(cfg, QDate::currentDate());
}

void cleanup_old_media(const AppConfig& cfg, const QDate& today)
{
    // The retention as the settings window shows it; a stored value that is
    // no number stops the clean-up rather than delete by one the user never
    // chose.
    const std::optional<int> keep = cfg.media_retention();
    if (!keep)
        return;
    const QDir root(_media_root(cfg));
    if (!root.exists())
        return;
    const QDate cutoff = today.addDays(-*keep);
    const QStringList entries =
        root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : entries) {
        const QDate date = QDate::fromString(name, QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid() || date >= cutoff)
            continue;
        // A link named like a date is removed as the link only, never what it points to.
        const QFileInfo info(root.filePath(name));
        if (info.isSymLink()) {
            QFile::remove(info.filePath());
            continue;
        }
        QDir(info.filePath()).removeRecursively();
    }
}

} // namespace ostrel
