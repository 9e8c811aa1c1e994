#pragma once

#include "ai/history_message.h"
#include "files/collector.h"
#include "files/drop_zone.h"
#include "files/name_search.h"
#include "screen/chat_window_base.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <memory>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ostrel {

class CollectWorker;
class Shell;

// Names shown in the files label, at most; the rest are counted.
inline constexpr int FILES_LABEL_MAX_NAMES = 15;
// Skip reasons shown in the files label for one drop, at most.
inline constexpr int FILES_LABEL_MAX_SKIPS = 10;

// The files conversation: a drop zone, what was loaded and skipped, and one
// conversation whose first message carries every collected file. With the
// name search switched on at creation, the search section sits under the zone.
class FilesWindow final : public ChatWindowBase
{
    Q_OBJECT
    Q_DISABLE_COPY(FilesWindow)

public:
    // `picker` opens the dialog behind a click on the drop zone; without one
    // the system's dialog is used. The search section works through
    // `search` (without one it stays idle) and opens files through `opener`
    // (without one nothing can be opened).
    FilesWindow(const QString& provider, const QString& api_key, AppConfig* cfg = nullptr,
                FilesPicker picker = {}, NameSearch* search = nullptr, Shell* opener = nullptr);
    ~FilesWindow() override;

    // Collects the paths not loaded before. The collection runs on a worker
    // thread; drops are applied one after another in the order they came.
    void on_files(const QStringList& paths);
    void clear_files();
    void send_followup() override;

    // A drop is still being collected (or waits behind one that is).
    bool collecting() const;

    // The search section's slots.
    void rebuild_index(const QString& then_search = QString());
    void on_index_done(int count, const QString& then_search);
    void do_file_search(const QString& query = QString());
    void on_search_results(const FoundFiles& rows, const QString& note);
    QString _picked_path();
    void add_picked_to_chat();
    void open_picked_file();
    void open_picked_folder();

    QStringList text_blocks;
    std::vector<Attachment> images;
    QSet<QString> loaded_paths;
    bool started = false;
    QPointer<QThread> index_worker;
    QPointer<QThread> search_worker;

    DropZone* drop = nullptr;
    QLabel* files_label = nullptr;
    QPushButton* clear_btn = nullptr;

    // The search section; all null when the search was off at creation.
    QHBoxLayout* search_row = nullptr;
    QLineEdit* search_input = nullptr;
    QPushButton* search_btn = nullptr;
    QPushButton* rescan_btn = nullptr;
    QLabel* search_status = nullptr;
    QListWidget* search_results = nullptr;
    QWidget* actions_widget = nullptr;
    QPushButton* add_btn = nullptr;
    QPushButton* open_btn = nullptr;
    QPushButton* folder_btn = nullptr;

Q_SIGNALS:
    // A drop's collection has reached the label and the lists.
    void files_loaded();

private:
    void _build_search_section();
    void _pump();
    void _apply(const CollectResult& result);
    QString _label_text(const CollectResult& latest) const;

    // The relative name of each entry of text_blocks, index for index.
    QStringList text_names;
    // Drops waiting for the running collection; an empty entry stands for a
    // drop of nothing new, which answers with the "already loaded" line.
    QList<QStringList> queued;
    bool collect_running = false;
    // Bumped by clear_files: a collection started before it is dropped.
    quint64 generation = 0;
    // A question sent while a drop was still being collected; it goes out
    // once the drop is in, as it would have had the drop been instant.
    bool followup_waiting = false;
    NameSearch* name_search = nullptr;
    Shell* shell = nullptr;
};

// A count with a comma between groups of three digits (12,345), in every
// language.
QString _grouped_count(qint64 count);

// The local date of a modification time as "dd/mm/yyyy"; empty for a time
// the local calendar cannot represent.
QString _local_date(double mtime);

// The label's names are shown as left-to-right runs, isolated from the
// right-to-left text around them: "/home/a.txt" keeps its slash in front.
QString _isolated_ltr(const QString& name);

} // namespace ostrel
