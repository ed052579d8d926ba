#pragma once

// A private PulseAudio server for one test, as a child process: its own
// runtime, state and home folders, one socket of its own and a null sink,
// so that nothing reaches the machine's sound card or a user's server.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

class PulseServer {
public:
    PulseServer() = default;
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Starts it and waits until it answers pactl; false, with Why(), where
    // this machine cannot run one.
    bool Start();
    const std::string &Why() const { return why_; }
    // What PULSE_SERVER names it by.
    QString Address() const;
    // pactl's output against this server; empty when pactl fails.
    QString Pactl(const QStringList &arguments) const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    std::string why_;
};
