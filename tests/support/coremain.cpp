#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char *argv[])
{
    // Readings are formatted for pt_BR unless a test runs itself again
    // under another locale.
    const QByteArray locale = qgetenv("VARNIX_TEST_LOCALE");
    qputenv("LC_ALL", locale.isEmpty() ? QByteArray("pt_BR.UTF-8") : locale);
    QCoreApplication app(argc, argv);
    // What a run remembers for the next is left in no user's state folder.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
