/*
 * Supplies the application's look as one style sheet string and registers the images that string
 * refers to. main decodes the string as UTF-8 and sets it on the QApplication before it builds any
 * window. Because both parts sit in one source unit, linking the string brings the registration
 * along. That registration runs by itself during static initialisation, so main makes no call for
 * it.
 */
#include "app/app_stylesheet.h"

#include <QtGlobal>

// The sheet names images of the resource file; whoever links the sheet links
// them. Q_INIT_RESOURCE must stand outside any namespace.
static int _register_app_resources()
{
    // Expands to a declaration and a call of the resource's init function. Inside a namespace the
    // declaration would name a different function and the link would fail.
    Q_INIT_RESOURCE(app);
    return 0;
}
// Exists for its initialiser, which makes the call run during static initialisation, normally
// before main starts; the value is just the 0 returned above.
static const int g_app_resources = _register_app_resources();

namespace ostrel {

// The header's extern declaration gives this const array external linkage; without that include it
// would be private to this unit. Between equally specific rules the later one wins, so keep hover,
// pressed and disabled in that order. A button held down under the mouse matches the first two: it
// takes background #dceefb from pressed and keeps border #0096dc from hover. The #primary
// selectors outrank the plain ones, so that button needs state rules of its own.
const char APP_STYLESHEET[] =
    "QWidget { background-color: #f7fafc; color: #1a2b3c; font-size: 13px; }\n"
    "QLabel { background: transparent; }\n"
    "QPushButton { background-color: #ffffff; border: 1px solid #d5dde5; border-radius: 8px; "
    "padding: 7px 14px; }\n"
    "QPushButton:hover { background-color: #eef6fb; border-color: #0096dc; }\n"
    "QPushButton:pressed { background-color: #dceefb; }\n"
    "QPushButton:disabled { color: #9aa7b0; background-color: #f0f3f6; }\n"
    "QPushButton#primary { background-color: #0096dc; color: white; border: none; font-weight: bold; }\n"
    "QPushButton#primary:hover { background-color: #0077b6; }\n"
    "QPushButton#primary:pressed { background-color: #005f92; }\n"
    "QPushButton#primary:disabled { background-color: #9ccfe6; color: #f0f6fa; }\n"
    "QLineEdit { background: white; border: 1.5px solid #d5dde5; border-radius: 8px; padding: 8px 10px; }\n"
    "QLineEdit:focus { border-color: #0096dc; }\n"
    // Greyed like a disabled button, so a question input that waits for an
    // answer does not look ready to type into.
    "QLineEdit:disabled { background: #f0f3f6; color: #9aa7b0; border-color: #e3e9ee; }\n"
    "QTextEdit { background: white; border: 1px solid #e3edf3; border-radius: 10px; padding: 10px; "
    "font-size: 14px; }\n"
    "QComboBox { background: white; border: 1.5px solid #d5dde5; border-radius: 8px; padding: 7px 10px; }\n"
    "QComboBox:focus { border-color: #0096dc; }\n"
    "QComboBox::drop-down { border: none; width: 26px; }\n"
    // The drop-down rule takes the platform's arrow away; this glyph stands in.
    "QComboBox::down-arrow { image: url(:/ostrel/app/combo_arrow.png); width: 10px; height: 6px; }\n"
    "QComboBox QAbstractItemView { background: white; border: 1px solid #d5dde5; "
    "selection-background-color: #e3f3fc; selection-color: #003b5c; }\n"
    "QListWidget { background: white; border: 1px solid #e3edf3; border-radius: 8px; }\n"
    "QListWidget::item { padding: 6px; }\n"
    "QListWidget::item:hover { background: #f1f8fc; }\n"
    "QListWidget::item:selected { background: #e3f3fc; color: #003b5c; }\n"
    "QCheckBox { spacing: 8px; }\n"
    "QCheckBox::indicator { width: 18px; height: 18px; border: 1.5px solid #b9c6d0; border-radius: 5px; "
    "background: white; }\n"
    "QCheckBox::indicator:hover { border-color: #0096dc; }\n"
    "QCheckBox::indicator:checked { background-color: #0096dc; border-color: #0096dc; }\n"
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
    "QScrollBar::handle:vertical { background: #c3d2dc; border-radius: 5px; min-height: 30px; }\n"
    "QScrollBar::handle:vertical:hover { background: #9fb6c4; }\n"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
    "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n"
    "QScrollBar::handle:horizontal { background: #c3d2dc; border-radius: 5px; min-width: 30px; }\n"
    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; }\n"
    "QMenu { background: white; border: 1px solid #d5dde5; border-radius: 8px; padding: 4px; }\n"
    "QMenu::item { padding: 6px 22px; border-radius: 5px; }\n"
    "QMenu::item:selected { background: #e3f3fc; color: #003b5c; }\n"
    "QToolTip { background: #003b5c; color: white; border: none; padding: 6px 10px; border-radius: 6px; }\n";

} // namespace ostrel
