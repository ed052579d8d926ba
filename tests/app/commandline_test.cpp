/*
 * Tests ParseCommandLine against a table of argument lists, each with its expected action,
 * resolved settings file and a piece of the message text. It then runs the built program with no
 * display to check its exit codes, standard output and standard error. Every parse uses the same
 * base folder for resolving relative settings paths, and the program runs locate the executable
 * through TestPath.
 */
#include "app/commandline.h"

#include "tests/support/qtprint.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

using namespace varnix;
using Action = CommandLine::Action;

namespace {

// The test's name comes from name. textContains must appear in the parsed text; an empty one
// matches any text, since every string contains the empty string.
struct LineCase {
    const char *name;
    QStringList arguments;
    Action action;
    QString configurationFile;
    QString textContains;
};

// gtest prints a failing parameter with this, so the case's name is shown instead of its raw
// bytes.
void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

// Relative names resolve against the base given in TellsWhatToDo: "../b/./placa2.ini" climbs one
// level above it and drops "./". A value that starts with a dash is refused after a separate
// option, but accepted when joined with = or written after "./".
const LineCase Cases[] = {
    {"nothing", {"Varnix"}, Action::Run, "", ""},
    {"long help", {"Varnix", "--help"}, Action::ShowHelp, "", "Uso: Varnix [opções]"},
    {"short help", {"/usr/bin/Varnix", "-h"}, Action::ShowHelp, "", "--config ARQUIVO"},
    {"help wins over a settings file", {"Varnix", "--config", "a.ini", "--help"}, Action::ShowHelp, "", "--version"},
    {"long version", {"/opt/v/Varnix", "--version"}, Action::ShowVersion, "", "Varnix "},
    {"short version", {"Varnix", "-v"}, Action::ShowVersion, "", "Varnix "},
    {"absolute settings file", {"Varnix", "--config", "/srv/placa2.ini"}, Action::Run, "/srv/placa2.ini", ""},
    {"settings file with =", {"Varnix", "--config=/srv/placa2.ini"}, Action::Run, "/srv/placa2.ini", ""},
    {"short settings option", {"Varnix", "-c", "placa2.ini"}, Action::Run, "/home/ana/placa2.ini", ""},
    {"relative settings file", {"Varnix", "--config", "../b/./placa2.ini"}, Action::Run, "/home/b/placa2.ini", ""},
    {"settings file without a name", {"Varnix", "--config"}, Action::Fail, "", "Missing value"},
    {"empty settings file name", {"Varnix", "--config="}, Action::Fail, "", "precisa do nome"},
    {"two settings files", {"Varnix", "-c", "a.ini", "-c", "b.ini"}, Action::Fail, "", "mais de uma vez"},
    {"unknown option", {"Varnix", "--porta"}, Action::Fail, "", "Varnix --help"},
    {"Qt's own option", {"Varnix", "-platform", "offscreen"}, Action::Fail, "", "Unknown option"},
    {"a stray argument", {"Varnix", "placa.ini"}, Action::Fail, "", "\"placa.ini\""},
    // A value that looks like an option is refused, lest the option's file
    // was forgotten; such a name is given in the same argument.
    {"a file name like Qt's option", {"Varnix", "-c", "-reverse"}, Action::Fail, "", "--config=-reverse"},
    {"a file name like an option", {"Varnix", "--config", "--help"}, Action::Fail, "", "não \"--help\""},
    {"a lone dash", {"Varnix", "-c", "-"}, Action::Fail, "", "--config=-"},
    {"a dashed name with =", {"Varnix", "--config=-reverse"}, Action::Run, "/home/ana/-reverse", ""},
    {"a dashed name with = after -c", {"Varnix", "-c=-reverse"}, Action::Run, "/home/ana/-reverse", ""},
    {"a dashed name in its folder", {"Varnix", "-c", "./-reverse"}, Action::Run, "/home/ana/-reverse", ""},
};

class CommandLineParsing : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLineParsing, TellsWhatToDo)
{
    const LineCase &c = GetParam();
    // The second argument is the folder that relative settings names are resolved from.
    const CommandLine line = ParseCommandLine(c.arguments, "/home/ana");
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.configurationFile, c.configurationFile);
    EXPECT_TRUE(line.text.contains(c.textContains)) << line.text.toStdString();
}

// gtest test names may hold only letters, digits and underscores, so every other character becomes
// '_': "settings file with =" yields settings_file_with__.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLineParsing, testing::ValuesIn(Cases), [](const auto &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

struct ProgramRun {
    // Stays -1 when the run times out or the program does not exit normally.
    int exitCode = -1;
    QString out;
    QString err;
};

// The built program with no display at all, as in CI or over ssh; its
// standard output to a file when one is given.
ProgramRun RunWithoutDisplay(const QStringList &arguments, const QString &outputFile = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With no display variables and no forced platform, the program has no display to open.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    QProcess program;
    program.setProcessEnvironment(environment);
    if (!outputFile.isEmpty())
        program.setStandardOutputFile(outputFile);
    program.start(TestPath("VARNIX_EXE"), arguments);
    ProgramRun run;
    // After 10 s the program is killed, and the run comes back with exitCode -1 and empty texts.
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

TEST(CommandLineProgram, AnswersHelpAndVersionWithoutADisplay)
{
    const ProgramRun version = RunWithoutDisplay({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    // Exactly one line: the name, a three-part version number and a newline.
    EXPECT_TRUE(QRegularExpression("^Varnix \\d+\\.\\d+\\.\\d+\n$").match(version.out).hasMatch())
        << version.out.toStdString();
    EXPECT_TRUE(version.err.isEmpty()) << version.err.toStdString();

    const ProgramRun help = RunWithoutDisplay({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.contains("--config ARQUIVO")) << help.out.toStdString();
}

TEST(CommandLineProgram, RefusesAMistakeOnTheStandardError)
{
    const ProgramRun run = RunWithoutDisplay({"--porta", "COM2"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    // The message names the refused option.
    EXPECT_TRUE(run.err.contains("porta")) << run.err.toStdString();
}

// Without a display, a program that went on to start would fail in Qt; the
// refusal comes first, and names the way to give such a file.
TEST(CommandLineProgram, RefusesAFileNameThatLooksLikeAnOption)
{
    const ProgramRun run = RunWithoutDisplay({"-c", "-reverse"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains("--config=-reverse")) << run.err.toStdString();
}

// A script that reads the help or the version into a full disk learns it.
TEST(CommandLineProgram, FailsWhenTheAnswerCannotBeWritten)
{
    // On systems where it exists, /dev/full fails every write with a full-disk error.
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "this system has no /dev/full";
    for (const char *option : {"--help", "--version"}) {
        const ProgramRun run = RunWithoutDisplay({option}, "/dev/full");
        EXPECT_EQ(run.exitCode, 1) << option;
        EXPECT_TRUE(run.err.contains("não foi possível escrever na saída padrão")) << option << ": " << run.err.toStdString();
    }
}

} // namespace
