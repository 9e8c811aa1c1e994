/*
 * Turns a drop or a click into one files_dropped signal carrying local paths. A drop takes its
 * paths from the drag's URLs; a click hands the work to the picker and gets the answer later
 * through a callback, so neither handler waits for the user. The border shows the hover style
 * while a drag with URLs is over the zone and the idle style otherwise.
 */
#include "files/drop_zone.h"

#include "core/i18n.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>

namespace ostrel {

void pick_files_with_system_dialog(QWidget* owner, const QString& title, FilesPicked picked)
{
    // On the heap because open() returns while the dialog is still up; closing deletes it, and the
    // connection holding `picked` goes with it.
    auto* dialog = new QFileDialog(owner, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [picked](const QStringList& paths) {
        if (!paths.isEmpty())
            picked(paths);
    });
    dialog->open();
}

DropZone::DropZone(FilesPicker picker_, QWidget* parent) : QLabel(parent), picker(std::move(picker_))
{
    if (!picker)
        picker = pick_files_with_system_dialog;
    setText(t("גרור לכאן קבצים או תיקיות\n(או לחץ לבחירת קבצים)"));
    // The caption is ours; a file name never reaches it, but plain text keeps
    // the label from ever guessing at markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setAcceptDrops(true);
    setMinimumHeight(90);
    reset_style();
}

void DropZone::reset_style()
{
    setStyleSheet(QString::fromUtf8(DROP_ZONE_IDLE_STYLE));
}

void DropZone::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
        setStyleSheet(QString::fromUtf8(DROP_ZONE_HOVER_STYLE));
    } else {
        event->ignore();
    }
}

void DropZone::dragLeaveEvent(QDragLeaveEvent*)
{
    reset_style();
}

void DropZone::dropEvent(QDropEvent* event)
{
    // No leave event follows a drop, so the hover style is taken off here too.
    reset_style();
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // A URL that is not a local file, such as a web link, gives an empty path.
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            paths << path;
    }
    if (!paths.isEmpty()) {
        event->acceptProposedAction();
        Q_EMIT files_dropped(paths);
    }
}

void DropZone::mousePressEvent(QMouseEvent*)
{
    // The zone may be gone by the time the dialog answers.
    QPointer<DropZone> self(this);
    picker(window(), t("בחר קבצים"), [self](const QStringList& paths) {
        if (self && !paths.isEmpty())
            Q_EMIT self->files_dropped(paths);
    });
}

} // namespace ostrel
