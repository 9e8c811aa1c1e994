/*
 * Builds each settings dialog on the heap, opens it without blocking and hands the answer to the
 * caller's callback from a Qt signal. By then the calling method has long returned, so the lambdas
 * hold their own copies of the callbacks.
 */
#include "app/settings_dialogs.h"

#include "files/drop_zone.h"

#include <QFileDialog>
#include <QMessageBox>

namespace ostrel {

namespace {

QFileDialog* _file_dialog(QWidget* owner, const QString& title, const QString& start)
{
    auto* dialog = new QFileDialog(owner, title, start);
    // Nobody keeps the pointer, so closing must free the dialog; otherwise each use would leave
    // one more child on the owner until the owner dies.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

} // namespace

void SystemDialogs::pick_folder(QWidget* owner, const QString& title, Picked picked)
{
    QFileDialog* dialog = _file_dialog(owner, title, QString());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // Cancelling emits no fileSelected, so the callback then simply never runs.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [picked](const QString& path) {
        if (!path.isEmpty())
            picked(path);
    });
    dialog->open();
}

void SystemDialogs::pick_save_file(QWidget* owner, const QString& title, const QString& start,
                                   const QString& filter, Picked picked)
{
    QFileDialog* dialog = _file_dialog(owner, title, start);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(filter);
    // Proposes the file name too: a start of /home/u/log.txt offers log.txt in that folder.
    dialog->selectFile(start);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [picked](const QString& path) {
        if (!path.isEmpty())
            picked(path);
    });
    dialog->open();
}

void SystemDialogs::pick_files(QWidget* owner, const QString& title, PickedFiles picked)
{
    pick_files_with_system_dialog(owner, title, std::move(picked));
}

void SystemDialogs::inform(QWidget* owner, const QString& title, const QString& text,
                           std::function<void()> dismissed)
{
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // finished comes for Escape and the close button as well as OK, so work continued in the
    // callback is not lost.
    QObject::connect(box, &QMessageBox::finished, box, [dismissed](int) { dismissed(); });
    box->open();
}

} // namespace ostrel
