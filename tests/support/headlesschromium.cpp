/*
 * Starts the machine's Chromium with its DevTools pipe on descriptors 3 and 4, both of them one
 * end of a socket pair that this process keeps the other end of. Commands go out through Call as
 * NUL-ended JSON with increasing ids, and the answer with the matching id is picked from what
 * arrives. Open attaches a flattened session to a new tab, which Evaluate then addresses. The
 * destructor asks the browser to close itself, then kills its process group.
 */
#include "tests/support/headlesschromium.h"

#include "tests/support/files.h"
#include "tests/support/ptyboard.h"

#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero, so that once the deadline has passed poll returns at once with no events and
// the caller treats that as a failure.
int MillisecondsLeft(Clock::time_point end)
{
    return static_cast<int>(
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()));
}

} // namespace

QString HeadlessChromium::Program()
{
    return QStandardPaths::findExecutable("chromium");
}

HeadlessChromium::HeadlessChromium()
{
    const QString program = Program();
    if (program.isEmpty()) {
        error_ = "chromium is not installed";
        return;
    }
    // Both ends are close-on-exec: only the dup2 copies made in the child survive into Chromium.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        error_ = "no socket pair";
        return;
    }
    // Above 4, so that the spawn's dup2 onto 3 and 4 always makes new descriptors.
    const int theirs = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    ::close(ends[1]);
    socket_ = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
    ::close(ends[0]);

    // The browser's stderr goes to a file in the temporary folder, so Log can quote it when it
    // fails.
    const std::string log = QFile::encodeName(dir_.filePath("stderr.txt")).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pipe mode reads commands on descriptor 3 and writes answers on 4. One socket end
    // duplicated onto both gives a single two-way channel.
    posix_spawn_file_actions_adddup2(&actions, theirs, 3);
    posix_spawn_file_actions_adddup2(&actions, theirs, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with no blocked signals, whatever this process blocks. Its own process
    // group, with itself as leader, lets kill(-pid_) reach every helper it starts.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

    const std::string home = QFile::encodeName(dir_.path()).toStdString();
    std::vector<std::string> arguments = {
        QFile::encodeName(program).toStdString(),
        "--headless=new",
        // The tests may run as root or in a container without user namespaces.
        "--no-sandbox",
        "--disable-gpu",
        "--disable-dev-shm-usage",
        "--disable-quic",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-extensions",
        "--mute-audio",
        "--remote-debugging-pipe",
        "--user-data-dir=" + home + "/perfil",
        "about:blank",
    };
    // HOME is replaced by the temporary folder, so the browser writes nothing into the user's
    // home.
    std::vector<std::string> environment;
    for (char **variable = environ; *variable; ++variable)
        if (std::string_view(*variable).substr(0, 5) != "HOME=")
            environment.emplace_back(*variable);
    environment.push_back("HOME=" + home);
    // The pointers point into the strings of arguments and environment, which must outlive the
    // spawn call.
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (std::string &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // posix_spawn returns its error number rather than setting errno, hence strerror(spawned).
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(theirs);
    if (spawned != 0) {
        pid_ = -1;
        error_ = "chromium did not start: " + QString::fromLocal8Bit(::strerror(spawned));
        return;
    }
    // Browser.getVersion serves as a handshake, waiting up to 30 seconds for the first answer.
    // error_, already set by the failed Call, is wrapped with the stderr log.
    if (Call("Browser.getVersion", {}, std::chrono::seconds(30)).isEmpty())
        error_ = "chromium does not answer on its pipe (" + error_ + "): " + Log();
}

// The browser is first asked to close itself and then polled with WNOHANG until it is reaped. The
// group kill is always sent afterwards, to end leftovers. Only when the browser was not reaped is
// a blocking waitpid needed to reap it after the kill.
HeadlessChromium::~HeadlessChromium()
{
    if (pid_ > 0) {
        // Closed by its own command it reaps its helpers, which a kill would leave to init.
        bool ended = !Call("Browser.close", {}, std::chrono::seconds(5)).isEmpty()
            && WaitFor([this] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(10));
        ::kill(-pid_, SIGKILL);
        if (!ended)
            ::waitpid(pid_, nullptr, 0);
    }
    if (socket_ >= 0)
        ::close(socket_);
}

QString HeadlessChromium::Log() const
{
    return QString::fromUtf8(ReadBytes(dir_.filePath("stderr.txt")));
}

// Creates the tab, then attaches to it with flatten set. The session's commands then travel over
// the same pipe, marked by a sessionId field, and session_ keeps that id for Evaluate.
bool HeadlessChromium::Open(const QString &url)
{
    const QString target = Call("Target.createTarget", {{"url", url}}, std::chrono::seconds(10))["targetId"].toString();
    if (target.isEmpty())
        return false;
    session_ = Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, std::chrono::seconds(10))
                   ["sessionId"]
                       .toString();
    return !session_.isEmpty();
}

// returnByValue makes the result carry the value itself as JSON. A failed call and a thrown
// exception both give Undefined, so callers cannot tell them apart.
QJsonValue HeadlessChromium::Evaluate(const QString &expression, std::chrono::milliseconds deadline)
{
    const QJsonObject result =
        Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, deadline, session_);
    if (result.isEmpty() || result.contains("exceptionDetails"))
        return QJsonValue(QJsonValue::Undefined);
    return result["result"].toObject()["value"];
}

QJsonObject HeadlessChromium::Call(const QString &method, const QJsonObject &params,
                                   std::chrono::milliseconds deadline, const QString &session)
{
    if (socket_ < 0)
        return {};
    // Ids only grow, so an answer arriving late to an earlier, timed-out command never matches
    // this one.
    const int id = ++lastId_;
    QJsonObject command{{"id", id}, {"method", method}, {"params", params}};
    if (!session.isEmpty())
        command["sessionId"] = session;
    QByteArray message = QJsonDocument(command).toJson(QJsonDocument::Compact);
    message.append('\0');
    const Clock::time_point end = Clock::now() + deadline;
    // send may take only part of the message. The loop resumes from sent, and a negative n from
    // EINTR or EAGAIN counts as nothing sent.
    for (qsizetype sent = 0; sent < message.size();) {
        pollfd ready{socket_, POLLOUT, 0};
        if (::poll(&ready, 1, MillisecondsLeft(end)) <= 0) {
            error_ = method + " could not be sent";
            return {};
        }
        const ssize_t n = ::send(socket_, message.constData() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            error_ = method + " could not be sent: " + QString::fromLocal8Bit(::strerror(errno));
            return {};
        }
        sent += std::max<ssize_t>(n, 0);
    }
    // Events and the answers to earlier commands come first: they are passed over.
    while (true) {
        // received_ outlives each call, so a message cut off at the end of one recv is completed
        // by the next one, even in a later Call.
        for (qsizetype nul; (nul = received_.indexOf('\0')) >= 0;) {
            const QJsonObject answer = QJsonDocument::fromJson(received_.left(nul)).object();
            received_.remove(0, nul + 1);
            // Events and stale answers are dropped here, consumed for good.
            if (answer["id"].toInt() != id)
                continue;
            if (answer.contains("error")) {
                error_ = method + ": " + answer["error"].toObject()["message"].toString();
                return {};
            }
            QJsonObject result = answer["result"].toObject();
            // An empty result is still an answer.
            if (result.isEmpty())
                result["answered"] = true;
            return result;
        }
        pollfd ready{socket_, POLLIN, 0};
        if (::poll(&ready, 1, MillisecondsLeft(end)) <= 0) {
            error_ = "no answer to " + method;
            return {};
        }
        char buffer[65536];
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        // A recv of 0 means the browser closed its end; EINTR and EAGAIN just loop back to poll.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            error_ = "chromium closed its pipe";
            return {};
        }
        received_.append(buffer, std::max<ssize_t>(n, 0));
    }
}
