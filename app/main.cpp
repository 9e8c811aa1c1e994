#include "app/config.h"
#include "app/i18n.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    ostrel::init_config_paths();
    ostrel::set_language(ostrel::_detect_lang());
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QWidget w;
    w.show();
    return app.exec();
}
