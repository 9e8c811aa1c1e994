#pragma once

#include <QLabel>
#include <QStringList>

#include <functional>

namespace ostrel {

// Called with the chosen paths, and only when the user chose at least one.
using FilesPicked = std::function<void(const QStringList& paths)>;
// Opens a dialog for choosing several existing files and returns at once: the
// answer arrives through `picked`, so no nested event loop runs meanwhile.
using FilesPicker = std::function<void(QWidget* owner, const QString& title, FilesPicked picked)>;

// The system's open-files dialog (several files, no filter, default folder),
// window-modal over `owner`.
void pick_files_with_system_dialog(QWidget* owner, const QString& title, FilesPicked picked);

// The target for dropped files and folders; a click opens the file dialog.
class DropZone final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY(DropZone)

public:
    // Without a picker the system's dialog is used.
    explicit DropZone(FilesPicker picker = {}, QWidget* parent = nullptr);

    void reset_style();

Q_SIGNALS:
    void files_dropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    FilesPicker picker;
};

inline constexpr const char* DROP_ZONE_IDLE_STYLE = "QLabel { border: 2px dashed #0096dc; border-radius: "
                                                    "8px; color: #0096dc; font-size: 14px; padding: 10px; }";
inline constexpr const char* DROP_ZONE_HOVER_STYLE = "QLabel { border: 2px solid #00c853; border-radius: "
                                                     "8px; color: #00c853; font-size: 14px; padding: 10px; }";

} // namespace ostrel
