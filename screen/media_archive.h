#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrel {

class AppConfig;

// The folder "ostrel_media" beside the effective log file.
QString _media_root(const AppConfig& cfg);

// Both "log_enabled" and "log_media" are on: images are archived.
bool media_archive_on(const AppConfig& cfg);

// Archives one image in today's folder as "HH-mm-ss_<suffix>" (a counter after
// the time when that name is taken) while both "log_enabled" and "log_media"
// are on. Returns "yyyy-MM-dd/<file name>" with a forward slash on every
// platform, or nothing when archiving is off or failed.
std::optional<QString> save_media_bytes(const AppConfig& cfg, const QByteArray& bytes, const QString& suffix);

// The same with the local time of the saving given, for tests.
std::optional<QString> save_media_bytes(const AppConfig& cfg, const QByteArray& bytes, const QString& suffix,
                                        const QDateTime& now);

// Deletes the day folders of the archive older than the retention
// ("media_keep_days", 0 or absent meaning 14). Only folders named by a valid
// date go; anything else is left alone. Silent on every failure.
void cleanup_old_media(const AppConfig& cfg);

// The same with the local date of today given, for tests.
void cleanup_old_media(const AppConfig& cfg, const QDate& today);

} // namespace ostrel
