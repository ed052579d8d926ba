#include "app/formprincipal.h"
#include "app/qttranslations.h"
#include "app/signalclose.h"
#include "config/configuration.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Before the window, so that a box raised while it starts is translated too.
    InstallQtTranslations(QLocale::system());
    TFormPrincipal form(varnix::ConfigurationPath(QCoreApplication::applicationDirPath()));
    TSignalClose closeOnSignal(form);
    form.show();
    return app.exec();
}
