/*
 * Checks how a command line becomes LoggerOptions: the action, the output, the interval, the
 * channels, the channel to read once, and the settings path resolved against a given folder. It
 * also checks that each refused command line names the option at fault. A last test pins the form
 * of one logged line, which starts with the local time or, under the journal, with its priority.
 */
#include "logger/loggeroptions.h"
#include "logger/logline.h"

#include <gtest/gtest.h>

namespace {

using varnix::LoggerOptions;
using Action = LoggerOptions::Action;
using Output = LoggerOptions::Output;

// The program name goes first, and "/work" is the folder that a relative --config path resolves
// against, as "/work/b1.ini" shows.
LoggerOptions Parse(const QStringList &arguments)
{
    return varnix::ParseLoggerOptions(QStringList{"varnix-logger"} + arguments, "/work");
}

TEST(LoggerOptions, WhatEachCommandLineMeans)
{
    // The first case gives the defaults: logging, CSV, every 5 seconds, no channels listed, no
    // channel to read once and no settings path.
    const struct {
        QStringList arguments;
        Action action;
        Output output;
        int interval;
        std::vector<int> channels;
        int read;
        QString config;
    } cases[] = {
        {{}, Action::Log, Output::Csv, 5, {}, 0, ""},
        {{"--interval", "0", "--output", "none"}, Action::Log, Output::None, 0, {}, 0, ""},
        {{"-i", "1", "--channels", "5,1,3,1"}, Action::Log, Output::Csv, 1, {5, 1, 3}, 0, ""},
        {{"--output=json", "--config=b1.ini"}, Action::Log, Output::Json, 5, {}, 0, "/work/b1.ini"},
        {{"--config=-x"}, Action::Log, Output::Csv, 5, {}, 0, "/work/-x"},
        {{"--read", "2"}, Action::ReadOnce, Output::Text, 5, {}, 2, ""},
        {{"-r", "5", "-o", "json", "-c", "/etc/varnix/b.ini"}, Action::ReadOnce, Output::Json, 5, {}, 5,
         "/etc/varnix/b.ini"},
        {{"--help"}, Action::ShowHelp, Output::Csv, 5, {}, 0, ""},
        {{"--interval", "2", "--version"}, Action::ShowVersion, Output::Csv, 2, {}, 0, ""},
    };
    // Worked case: "5,1,3,1" gives {5, 1, 3}, so a repeat is dropped and the first order kept;
    // --read switches the output to text unless another is chosen.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const LoggerOptions options = Parse(c.arguments);
        EXPECT_EQ(options.action, c.action) << options.text.toStdString();
        // For help and version only the text is checked, since the other fields are not what those
        // actions use.
        if (c.action == Action::ShowHelp || c.action == Action::ShowVersion) {
            EXPECT_FALSE(options.text.isEmpty());
            continue;
        }
        EXPECT_EQ(options.output, c.output);
        EXPECT_EQ(options.intervalSeconds, c.interval);
        EXPECT_EQ(options.channels, c.channels);
        EXPECT_EQ(options.readChannel, c.read);
        EXPECT_EQ(options.configurationFile, c.config);
    }
}

// Each refusal's text must contain the option it blames. A name that starts with a dash, given
// after a separate --config, is shown in the joined form "--config=...".
TEST(LoggerOptions, MistakesAreRefusedSayingWhat)
{
    const struct {
        QStringList arguments;
        const char *said;
    } cases[] = {
        {{"--interval", "-1"}, "--interval"},
        {{"--interval", "abc"}, "--interval"},
        {{"--interval"}, "--interval"},
        {{"--channels", "0,2"}, "--channels"},
        {{"--channels", "6"}, "--channels"},
        {{"--channels", ""}, "--channels"},
        {{"--output", "xml"}, "--output"},
        {{"--read", "2", "--output", "csv"}, "--output"},
        {{"--read", "9"}, "--read"},
        {{"--read", "1", "--interval", "3"}, "--read"},
        {{"--config"}, "--config"},
        {{"--config", "a", "--config", "b"}, "--config"},
        // A forgotten file name, far likelier than a file named "-x".
        {{"--config", "-x"}, "--config=-x"},
        {{"-c", "--interval"}, "--config=--interval"},
        {{"--verbose"}, "--verbose"},
        {{"extra"}, "extra"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const LoggerOptions options = Parse(c.arguments);
        EXPECT_EQ(options.action, Action::Fail);
        EXPECT_TRUE(options.text.contains(c.said)) << options.text.toStdString();
    }
}

TEST(LogLine, TimeFirstOrTheJournalsPriority)
{
    // A fixed moment, so that the time prefix can be compared byte for byte.
    const QDateTime now(QDate(2026, 12, 13), QTime(2, 40, 5));
    // Without the journal the local time comes first; with it, the priority takes the time's
    // place.
    EXPECT_EQ(varnix::LogLine(varnix::Priority::Info, "Conectada: /dev/ttyUSB0", false, now),
              "2026-12-13 02:40:05 Conectada: /dev/ttyUSB0\n");
    EXPECT_EQ(varnix::LogLine(varnix::Priority::Warning, "Desconectada", true, now), "<4>Desconectada\n");
    // Each line break, \n or \r\n, becomes one space: "two\nlines\r\nhere" gives "two lines here",
    // so one message stays one line.
    EXPECT_EQ(varnix::LogLine(varnix::Priority::Error, "two\nlines\r\nhere", true, now), "<3>two lines here\n");
    // A title's escape sequence colours no terminal.
    EXPECT_EQ(varnix::LogLine(varnix::Priority::Warning, QString::fromUtf8("Alarme no canal 1 (\x1b[31mA\tB\x7f)"), true, now),
              QByteArray("<4>Alarme no canal 1 (\xe2\x90\x9b[31mA\xe2\x90\x89" "B\xe2\x90\xa1)\n"));
}

} // namespace
