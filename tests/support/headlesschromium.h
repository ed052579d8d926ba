#pragma once

// The machine's Chromium, headless, driven through its DevTools pipe
// (--remote-debugging-pipe): JSON messages each ended by a NUL byte on
// descriptors 3 and 4, so that neither a debugging port nor a WebSocket
// client is needed. The browser is the leader of a process group of its
// own, killed whole with it.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTemporaryDir>

#include <chrono>

#include <sys/types.h>

class HeadlessChromium {
public:
    // The path of chromium, or empty when the machine has none.
    static QString Program();

    // Starts it on a blank page; Error() says what failed.
    HeadlessChromium();
    ~HeadlessChromium();
    HeadlessChromium(const HeadlessChromium &) = delete;
    HeadlessChromium &operator=(const HeadlessChromium &) = delete;

    const QString &Error() const { return error_; }
    // What the browser printed on its standard error, for a failure's message.
    QString Log() const;

    // Opens url in a new tab, in which Evaluate runs from then on.
    bool Open(const QString &url);
    // The value of a JavaScript expression in the tab; undefined when it
    // threw, or when no answer came before the deadline.
    QJsonValue Evaluate(const QString &expression, std::chrono::milliseconds deadline = std::chrono::seconds(10));

private:
    // The result of a command; empty, with error_ set, when there is none.
    QJsonObject Call(const QString &method, const QJsonObject &params, std::chrono::milliseconds deadline,
                     const QString &session = {});

    QTemporaryDir dir_;
    pid_t pid_ = -1;
    int socket_ = -1;
    QByteArray received_;
    int lastId_ = 0;
    QString session_;
    QString error_;
};
