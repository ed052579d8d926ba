#include "app/formprincipal.h"
#include "app/signalclose.h"
#include "config/configuration.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TFormPrincipal form(varnix::ConfigurationPath(QCoreApplication::applicationDirPath()));
    TSignalClose closeOnSignal(form);
    form.show();
    return app.exec();
}
