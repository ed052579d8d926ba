#include "app/commandline.h"
#include "app/formprincipal.h"
#include "app/qttranslations.h"
#include "app/signalclose.h"
#include "config/settingslocation.h"

#include <QApplication>
#include <QDir>
#include <QLocale>

int main(int argc, char *argv[])
{
    const varnix::CommandLine line = varnix::ParseCommandLine(varnix::ArgumentsOf(argc, argv), QDir::currentPath());
    if (line.action != varnix::CommandLine::Action::Run)
        return varnix::Answer(line);
    // The command line is the program's alone: Qt must not act on what it
    // took as a value, nor on its own options, which the program refuses.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Before the window, so that a box raised while it starts is translated too.
    InstallQtTranslations(QLocale::system());
    const QString settings = line.configurationFile.isEmpty()
                                 ? varnix::PrepareSettingsLocation(QCoreApplication::applicationDirPath()).path
                                 : line.configurationFile;
    TFormPrincipal form(settings);
    TSignalClose closeOnSignal(form);
    form.show();
    return app.exec();
}
