#pragma once

// The built varnix-logger as a test's child process: started on a settings
// file, its standard output and error gathered as they come, ended by a
// signal or on its own. Each suite adds its board and its settings.

#include "tests/support/ptyboard.h"
#include "tests/support/targetcommand.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <csignal>

class LoggerFixture : public testing::Test {
protected:
    // Starts the logger with --config settings and the options, in this
    // process's environment but the journal's and the display's, with the
    // variables given; behind the wrapper command when one is given. What
    // an earlier run printed is kept.
    void Launch(const QString &settings, const QStringList &options, const QMap<QString, QString> &environment = {},
                const QStringList &wrapper = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("JOURNAL_STREAM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        for (auto it = environment.begin(); it != environment.end(); ++it)
            env.insert(it.key(), it.value());
        logger.setProcessEnvironment(env);
        const QStringList arguments = QStringList{"--config", settings} + options;
        if (wrapper.isEmpty())
            StartTarget(logger, TestPath("VARNIX_LOGGER"), arguments);
        else
            logger.start(wrapper.first(), wrapper.mid(1) + TargetCommand(TestPath("VARNIX_LOGGER"), arguments));
        ASSERT_TRUE(logger.waitForStarted(5000));
    }

    // The standard output so far, and its lines.
    QByteArray OutBytes()
    {
        out += logger.readAllStandardOutput();
        return out;
    }
    QStringList Out()
    {
        QStringList lines = QString::fromUtf8(OutBytes()).split('\n', Qt::SkipEmptyParts);
        for (QString &line : lines)
            line = line.trimmed();
        return lines;
    }
    QString Err()
    {
        err += logger.readAllStandardError();
        return QString::fromUtf8(err);
    }
    bool WaitOut(int lines, std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        return WaitFor([&] { return Out().size() >= lines; }, deadline);
    }
    bool WaitErr(const QString &text, std::chrono::milliseconds deadline = std::chrono::seconds(10))
    {
        return WaitFor([&] { return Err().contains(text); }, deadline);
    }
    // Signals it and waits for its end: its exit code, -1 when it did not
    // end (it is then killed), -2 when it crashed. One that ended already is
    // not signalled: a process id of 0 would signal the test's own group.
    int StopWith(int signal)
    {
        if (logger.state() == QProcess::Running)
            ::kill(pid_t(logger.processId()), signal);
        if (logger.state() != QProcess::NotRunning && !logger.waitForFinished(10000)) {
            logger.kill();
            logger.waitForFinished(5000);
            return -1;
        }
        OutBytes();
        Err();
        return logger.exitStatus() == QProcess::NormalExit ? logger.exitCode() : -2;
    }
    // Waits for it to end on its own: its exit code, or -1.
    int Finish()
    {
        if (!logger.waitForFinished(10000))
            return -1;
        OutBytes();
        Err();
        return logger.exitCode();
    }

    QProcess logger;
    QByteArray out;
    QByteArray err;
};
