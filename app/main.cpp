#include "app/commandline.h"
#include "app/formprincipal.h"
#include "config/settingslocation.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    const varnix::CommandLine line = varnix::ParseCommandLine(varnix::ArgumentsOf(argc, argv), QDir::currentPath());
    if (line.action != varnix::CommandLine::Action::Run)
        return varnix::Answer(line);
    QApplication app(argc, argv);
    const QString settings = line.configurationFile.isEmpty()
                                 ? varnix::PrepareSettingsLocation(QCoreApplication::applicationDirPath()).path
                                 : line.configurationFile;
    TFormPrincipal form(settings);
    form.show();
    return app.exec();
}
