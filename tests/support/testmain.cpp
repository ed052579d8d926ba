#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char *argv[])
{
    // Window tests run headless, and readings are formatted for pt_BR unless
    // a test runs itself again under another locale.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray locale = qgetenv("VARNIX_TEST_LOCALE");
    qputenv("LC_ALL", locale.isEmpty() ? QByteArray("pt_BR.UTF-8") : locale);
    QApplication app(argc, argv);
    // What a run remembers for the next is left in no user's state folder.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
