/*
 * Tests reading and writing the [WEB] section of the settings file and the listen-address helpers.
 * Read cases write the first-start file followed by a [WEB] section in raw bytes, then compare the
 * WebSettings that ReadWebSettings returns and check that each problem names its key, in order.
 * Writes go through WriteWebSettings into a TIniFile and then UpdateFile, so tests can compare the
 * file's bytes before and after, and its permissions.
 */
#include "config/configuration.h"
#include "config/inifile.h"
#include "config/websettings.h"

#include "tests/support/fifounblocker.h"
#include "tests/support/files.h"
#include "tests/support/qtprint.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace varnix;

namespace {

class WebSettingsFile : public testing::Test {
protected:
    QString Path() const { return dir.filePath("Varnix.ini"); }
    QByteArray FirstStart() const { return ReadBytes(SourceFile("tests/config/data/first-start.ini")); }
    // WriteWebSettings is given the path as well as the ini; the bytes reach disk at UpdateFile.
    void Save(const WebSettings &settings)
    {
        TIniFile ini(Path());
        WriteWebSettings(ini, Path(), settings);
        ini.UpdateFile();
    }

    QTemporaryDir dir;
};

struct ReadCase {
    const char *name;
    QByteArray section; // the lines after "[WEB]", in Windows-1252
    WebSettings expected;
    QStringList problemKeys; // the keys the problems name, in order
};

// Builds expected settings from the defaults with one change function; a lambda without captures
// converts to the pointer.
WebSettings With(void (*change)(WebSettings &))
{
    WebSettings settings;
    change(settings);
    return settings;
}

// A refused value leaves its field at the default and adds one problem: a port of abc, 0 or 70000,
// a flag other than 0 or 1, an address that is a name. TLS files are checked only while Ativa is
// on; missing or unreadable ones give a problem each for Certificado and Chave, yet their paths
// are kept.
const ReadCase ReadCases[] = {
    {"nothing_set", "", {}, {}},
    {"all_usable",
     "Ativa=1\r\nEndere\xe7o=0.0.0.0\r\nPorta=9100\r\nUsu\xe1rio=lab\r\nSenha=s\xeanha\r\n",
     With([](WebSettings &s) {
         s.active = true;
         s.address = "0.0.0.0";
         s.port = 9100;
         s.user = "lab";
         s.password = QStringLiteral("sênha");
     }),
     {}},
    {"ipv6_loopback", "Endere\xe7o=::1\r\n", With([](WebSettings &s) { s.address = "::1"; }), {}},
    {"port_not_a_number", "Porta=abc\r\n", {}, {"Porta"}},
    {"port_zero", "Porta=0\r\n", {}, {"Porta"}},
    {"port_too_high", "Porta=70000\r\n", {}, {"Porta"}},
    {"flag_not_0_or_1", "Ativa=2\r\nTLS=sim\r\n", {}, {"Ativa", "TLS"}},
    {"address_is_a_name", "Endere\xe7o=servidor\r\n", {}, {"Endereço"}},
    {"tls_without_files", "Ativa=1\r\nTLS=1\r\n", With([](WebSettings &s) {
         s.active = true;
         s.tls = true;
     }),
     {"Certificado", "Chave"}},
    {"tls_files_that_cannot_be_read", "Ativa=1\r\nTLS=1\r\nCertificado=/nao/existe.pem\r\nChave=/nao/existe.key\r\n",
     With([](WebSettings &s) {
         s.active = true;
         s.tls = true;
         s.certificate = "/nao/existe.pem";
         s.key = "/nao/existe.key";
     }),
     {"Certificado", "Chave"}},
    {"tls_while_off_is_not_checked", "TLS=1\r\n", With([](WebSettings &s) { s.tls = true; }), {}},
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class WebSettingsRead : public WebSettingsFile, public testing::WithParamInterface<ReadCase> {};

} // namespace

TEST_P(WebSettingsRead, EachValueIsTakenOrRefusedNamingItsKey)
{
    const ReadCase &c = GetParam();
    WriteBytes(Path(), FirstStart() + "[WEB]\r\n" + c.section);
    const SavedWebSettings saved = ReadWebSettings(Path());
    EXPECT_EQ(saved.settings, c.expected);
    // Sizes are compared fatally first, so the loop never indexes past the problems; the message
    // lists them all.
    ASSERT_EQ(saved.problems.size(), c.problemKeys.size()) << saved.problems.join('\n').toStdString();
    for (int i = 0; i < c.problemKeys.size(); ++i)
        EXPECT_TRUE(saved.problems[i].startsWith("[WEB] " + c.problemKeys[i] + ":")) << saved.problems[i].toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, WebSettingsRead, testing::ValuesIn(ReadCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Chave points each time at something that is not a small regular file: a device, a FIFO, a file
// of 1024 × 1024 + 1 bytes, a folder, a missing path. The certificate is real, so the key gives
// the only problem.
TEST_F(WebSettingsFile, OnlyASmallRegularFileIsReadAsTheKey)
{
    const QString big = dir.filePath("grande.key");
    WriteBytes(big, QByteArray(1024 * 1024 + 1, 'A'));
    const QString fifo = dir.filePath("fifo.key");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("pasta.key"));
    const QString certificate = dir.filePath("web.crt");
    WriteBytes(certificate, "-----BEGIN CERTIFICATE-----\n");
    const std::pair<QString, QString> cases[] = {
        {"/dev/zero", "é um dispositivo"},
        {fifo, "é um FIFO"},
        {big, "maior que 1 MiB"},
        {dir.filePath("pasta.key"), "é uma pasta"},
        {dir.filePath("nenhum.key"), "não existe"},
    };
    for (const auto &[key, reason] : cases) {
        SCOPED_TRACE(key.toStdString());
        // A fresh unblocker on the FIFO for each case: no case, not only the FIFO one, may wait on
        // it.
        const FifoUnblocker unblocker(fifo);
        WriteBytes(Path(), FirstStart() + "[WEB]\r\nAtiva=1\r\nTLS=1\r\nCertificado=" + certificate.toLocal8Bit()
                               + "\r\nChave=" + key.toLocal8Bit() + "\r\n");
        const QStringList problems = ReadWebSettings(Path()).problems;
        EXPECT_FALSE(unblocker.neededUnblocking);
        ASSERT_EQ(problems.size(), 1) << problems.join('\n').toStdString();
        // The problem starts with the key's path and a space; the reason may come anywhere after.
        EXPECT_TRUE(problems[0].startsWith("[WEB] Chave: o arquivo " + key + " ")) << problems[0].toStdString();
        EXPECT_TRUE(problems[0].contains(reason)) << problems[0].toStdString();
    }
}

TEST_F(WebSettingsFile, AFileWithoutTheSectionStaysAsItWasUntilThePageIsUsed)
{
    // An absent file reads as the defaults, and saving the defaults into a file without [WEB]
    // leaves every byte unchanged.
    EXPECT_EQ(ReadWebSettings(Path()).settings, WebSettings{}) << "an absent file gives the defaults";
    WriteBytes(Path(), FirstStart());
    Save(WebSettings{});
    EXPECT_EQ(ReadBytes(Path()), FirstStart());

    WebSettings on;
    on.active = true;
    on.port = 9200;
    Save(on);
    EXPECT_EQ(ReadWebSettings(Path()).settings, on);
    // Once there, the section is kept even when set back to the defaults.
    Save(WebSettings{});
    EXPECT_TRUE(ReadBytes(Path()).contains("[WEB]\r\nAtiva=0\r\n"));
}

TEST_F(WebSettingsFile, APasswordMakesTheFilePrivateBeforeItGoesIn)
{
    WriteBytes(Path(), FirstStart());
    // The file starts readable by group and others; saving a password must take both bits away and
    // still read the password back.
    QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ReadOther);
    WebSettings settings;
    settings.password = "segredo";
    Save(settings);
    EXPECT_EQ(QFile::permissions(Path()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(ReadWebSettings(Path()).settings.password, "segredo");
}

TEST(WebAddress, EmptyIsTheLoopbackAndOnlyTheLoopbackIsPrivate)
{
    EXPECT_EQ(WebListenAddress(WebSettings{}), "127.0.0.1");
    const std::pair<const char *, bool> cases[] = {
        {"127.0.0.1", true}, {"127.1.2.3", true}, {"::1", true},       {"0.0.0.0", false},
        {"::", false},       {"10.0.0.5", false}, {"128.0.0.1", false}, {"nome", false},
    };
    for (const auto &[address, loopback] : cases)
        EXPECT_EQ(IsLoopbackAddress(address), loopback) << address;
}
