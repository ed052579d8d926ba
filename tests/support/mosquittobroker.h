#pragma once

// A real Mosquitto broker for one test: its own configuration file, a free
// loopback port, stopped (and restartable on the same port) by the test.
// Optionally a TLS listener with a CA and server certificate made with
// openssl, and a password file made with mosquitto_passwd.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

class MosquittoBroker {
public:
    struct Options {
        bool tls = false;
        QString user{};   // when set, anonymous clients are refused
        QString password{};
        // false: a restart forgets everything, retained messages included.
        bool persistence = true;
    };

    explicit MosquittoBroker(Options options);
    MosquittoBroker() : MosquittoBroker(Options{}) {}
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // Starts the broker and waits until it takes connections.
    void Start();
    // Ends it; its persistent state (subscriptions, queued messages) stays for the next Start.
    void Stop();

    int Port() const { return port_; }
    // The CA that signed the server certificate, and one that did not.
    QString CaFile() const;
    QString OtherCaFile() const;
    QString Dir() const { return dir_.path(); }

private:
    void MakeCertificates();
    void WriteConfiguration();

    Options options_;
    QTemporaryDir dir_;
    int port_ = 0;
    std::unique_ptr<QProcess> process_;
};

// A mosquitto_sub on a broker: every message as "topic payload", one a line.
class MosquittoSubscriber {
public:
    // persistentId non-empty: a session that outlives broker restarts.
    MosquittoSubscriber(const MosquittoBroker &broker, const QString &topic, const QString &persistentId = {},
                        const QStringList &extra = {});
    ~MosquittoSubscriber();

    // Waits until at least count lines have arrived; returns all lines so far.
    QStringList WaitLines(int count, std::chrono::milliseconds deadline);
    QStringList Lines();
    // Waits until this line has arrived.
    bool WaitLine(const QString &line, std::chrono::milliseconds deadline);

private:
    QProcess process_;
    QByteArray buffer_;
    QStringList lines_;
};

// Waits until the subscriber takes messages: a retained marker published to
// markerTopic, which it must be subscribed to, has reached it.
bool WaitSubscribed(const MosquittoBroker &broker, MosquittoSubscriber &subscriber, const QString &markerTopic,
                    std::chrono::milliseconds deadline = std::chrono::seconds(10));

// A free TCP port on the loopback interface, as the kernel hands it out.
int FreeLoopbackPort();

// Runs a program to its end; fails the test when it does not exit with 0.
void RunTool(const QString &program, const QStringList &arguments, const QString &workingDir = {});
