/*
 * Runs a real mosquitto broker and mosquitto_sub clients as child processes for tests, keeping
 * every file in one temporary folder. The constructor picks the port, makes the certificates and
 * password file the options ask for, and writes the configuration. Start launches the broker and
 * polls its port. Stop ends it while the folder, port and persistence files stay, so Start can be
 * called again. A subscriber turns its process's output into lines kept for its whole life, and
 * WaitSubscribed publishes a retained marker to learn that the subscription is in place. Tool
 * failures fail the running test through gtest assertions.
 */
#include "tests/support/mosquittobroker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

// Binding port 0 lets the kernel pick a port, which getsockname reads back before the socket is
// closed; the result is 0 when bind or getsockname fails.
int FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

void RunTool(const QString &program, const QStringList &arguments, const QString &workingDir)
{
    QProcess process;
    process.setWorkingDirectory(workingDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Waits up to 30 s. A timeout, crash or non-zero exit fails the assertion with the command
    // line and merged output; ASSERT returns from this function only, not from its caller.
    const bool finished = process.waitForFinished(30000);
    ASSERT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << program.toStdString() << " " << arguments.join(' ').toStdString() << ":\n"
        << process.readAll().toStdString();
}

bool WaitSubscribed(const MosquittoBroker &broker, MosquittoSubscriber &subscriber, const QString &markerTopic,
                    std::chrono::milliseconds deadline)
{
    // The marker is retained at QoS 1, so the broker delivers it on subscription even when the
    // subscriber subscribed before this publish; with -v the line arrives as topic, a space, then
    // the payload.
    RunTool("mosquitto_pub", {"-h", "127.0.0.1", "-p", QString::number(broker.Port()), "-q", "1", "-r", "-t", markerTopic,
                              "-m", "pronto"});
    return subscriber.WaitLine(markerTopic + " pronto", deadline);
}

MosquittoBroker::MosquittoBroker(Options options)
    : options_(std::move(options))
{
    // The port is picked before the configuration is written because the listener line needs it,
    // and it stays the same across restarts.
    port_ = FreeLoopbackPort();
    if (options_.tls)
        MakeCertificates();
    if (!options_.user.isEmpty())
        RunTool("mosquitto_passwd", {"-b", "-c", dir_.filePath("passwords"), options_.user, options_.password});
    WriteConfiguration();
}

MosquittoBroker::~MosquittoBroker()
{
    Stop();
}

QString MosquittoBroker::CaFile() const
{
    return dir_.filePath("ca.crt");
}

QString MosquittoBroker::OtherCaFile() const
{
    return dir_.filePath("other-ca.crt");
}

void MosquittoBroker::MakeCertificates()
{
    const QString dir = dir_.path();
    // All three keys are P-256 EC keys left unencrypted by -nodes, so mosquitto reads the server
    // key without a passphrase.
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // Makes two self-signed CAs valid for two days; only ca signs the server certificate below.
    for (const QString &ca : {QStringLiteral("ca"), QStringLiteral("other-ca")})
        RunTool("openssl", QStringList{"req", "-x509"} + ec
                               + QStringList{"-keyout", ca + ".key", "-out", ca + ".crt", "-days", "2", "-subj",
                                             "/CN=Varnix test " + ca},
                dir);
    RunTool("openssl", QStringList{"req"} + ec
                           + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"},
            dir);
    QFile extensions(dir_.filePath("server.ext"));
    ASSERT_TRUE(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    extensions.close();
    RunTool("openssl", {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                        "-out", "server.crt", "-days", "2", "-extfile", "server.ext"},
            dir);
}

void MosquittoBroker::WriteConfiguration()
{
    QByteArray text;
    text += "listener " + QByteArray::number(port_) + " 127.0.0.1\n";
    if (options_.user.isEmpty()) {
        text += "allow_anonymous true\n";
    } else {
        text += "allow_anonymous false\n";
        text += "password_file " + QFile::encodeName(dir_.filePath("passwords")) + "\n";
    }
    if (options_.tls) {
        text += "cafile " + QFile::encodeName(CaFile()) + "\n";
        text += "certfile " + QFile::encodeName(dir_.filePath("server.crt")) + "\n";
        text += "keyfile " + QFile::encodeName(dir_.filePath("server.key")) + "\n";
    }
    // Subscriptions and their queued messages survive a restart, so that a
    // subscriber misses nothing published while it reconnects.
    if (options_.persistence) {
        text += "persistence true\n";
        text += "persistence_location " + QFile::encodeName(dir_.path()) + "/\n";
    }
    // 0 lifts mosquitto's limits on queued and in-flight messages, so no message to an offline or
    // slow subscriber is dropped by a cap.
    text += "max_queued_messages 0\n";
    text += "max_inflight_messages 0\n";
    // Started as root, mosquitto would become the user "mosquitto", who
    // cannot read this test's folder.
    if (const passwd *user = ::getpwuid(::geteuid()))
        text += QByteArray("user ") + user->pw_name + "\n";
    // Start's failure message points to this log.
    text += "log_dest file " + QFile::encodeName(dir_.filePath("broker.log")) + "\n";
    QFile file(dir_.filePath("mosquitto.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

void MosquittoBroker::Start()
{
    // A new QProcess each time lets Start follow Stop; both output streams append to broker.out,
    // so earlier runs' output is kept.
    process_ = std::make_unique<QProcess>();
    process_->setStandardOutputFile(dir_.filePath("broker.out"), QIODevice::Append);
    process_->setStandardErrorFile(dir_.filePath("broker.out"), QIODevice::Append);
    process_->start("mosquitto", {"-c", dir_.filePath("mosquitto.conf")});
    ASSERT_TRUE(process_->waitForStarted(10000)) << "mosquitto did not start";
    const QDeadlineTimer deadline(10000);
    // waitForStarted only means the program launched, so a TCP connect is tried about every 220 ms
    // for up to 10 s. The assertion ends Start early when the broker has exited, for example on a
    // bad configuration.
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost("127.0.0.1", port_);
        if (probe.waitForConnected(200))
            return;
        ASSERT_EQ(process_->state(), QProcess::Running) << "mosquitto ended: see " << dir_.filePath("broker.log").toStdString();
        QThread::msleep(20);
    }
    FAIL() << "mosquitto takes no connection on port " << port_;
}

void MosquittoBroker::Stop()
{
    if (!process_)
        return;
    // SIGTERM comes first and gives mosquitto its normal shutdown; kill follows only after 10 s
    // without an exit.
    process_->terminate();
    if (!process_->waitForFinished(10000)) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    process_.reset();
}

MosquittoSubscriber::MosquittoSubscriber(const MosquittoBroker &broker, const QString &topic,
                                         const QString &persistentId, const QStringList &extra)
{
    QStringList arguments = {"-h", "127.0.0.1", "-p", QString::number(broker.Port()), "-q", "1", "-v", "-t", topic};
    if (!persistentId.isEmpty())
        arguments << "-c" << "-i" << persistentId;
    // stderr is passed to the test's own output; only stdout is parsed into lines.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("mosquitto_sub", arguments + extra);
    process_.waitForStarted(10000);
}

MosquittoSubscriber::~MosquittoSubscriber()
{
    process_.terminate();
    if (!process_.waitForFinished(5000))
        process_.kill();
    process_.waitForFinished(5000);
}

QStringList MosquittoSubscriber::Lines()
{
    // Only whole lines move into lines_; a partial last line waits in buffer_ for its newline. The
    // result holds every line since construction, not only new ones.
    buffer_ += process_.readAllStandardOutput();
    qsizetype end;
    while ((end = buffer_.indexOf('\n')) >= 0) {
        lines_ << QString::fromUtf8(buffer_.left(end));
        buffer_.remove(0, end + 1);
    }
    return lines_;
}

bool MosquittoSubscriber::WaitLine(const QString &line, std::chrono::milliseconds deadline)
{
    const QDeadlineTimer timer(deadline);
    // Each pass parses pending output, waits up to 50 ms for more and runs the event loop; the
    // final check uses lines_ as last parsed.
    while (!Lines().contains(line) && !timer.hasExpired()) {
        process_.waitForReadyRead(50);
        QCoreApplication::processEvents();
    }
    return lines_.contains(line);
}

QStringList MosquittoSubscriber::WaitLines(int count, std::chrono::milliseconds deadline)
{
    const QDeadlineTimer timer(deadline);
    // On timeout this returns fewer than count lines.
    while (Lines().size() < count && !timer.hasExpired()) {
        process_.waitForReadyRead(50);
        QCoreApplication::processEvents();
    }
    return Lines();
}
