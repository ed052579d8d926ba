// The alarm sound from its plugin: loaded on first use, heard on a private
// PulseAudio server's null sink, and a reason at once where no server answers.

#include "sound/pluginloader.h"
#include "sound/soundtext.h"
#include "tests/support/pulseserver.h"

#include <canberra.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <optional>

using namespace varnix;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// An environment variable set (or unset, with nullopt) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, std::optional<QByteArray> value)
        : name_(name), old_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        Set(value);
    }
    ~ScopedEnv() { Set(old_); }

private:
    void Set(const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    const char *name_;
    std::optional<QByteArray> old_;
};

bool CanberraMapped()
{
    QFile maps("/proc/self/maps");
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libcanberra.so");
}

std::unique_ptr<AlarmSound> NewAlarmSound()
{
    return CreateAlarmSound(QCoreApplication::applicationDirPath().toStdString());
}

// Plays once; the time Play took.
milliseconds TimedPlay(AlarmSound &sound, bool *played, std::string *why)
{
    const auto start = steady_clock::now();
    *played = sound.Play(why);
    return duration_cast<milliseconds>(steady_clock::now() - start);
}

template <typename Condition>
bool WaitUntil(Condition done, milliseconds deadline)
{
    const QDeadlineTimer timer(deadline);
    while (!done() && !timer.hasExpired())
        QThread::msleep(20);
    return done();
}

// A socket file at name in dir; with listening on, one that takes
// connections into its backlog and never answers, as a frozen server does,
// while the returned descriptor is open. Otherwise nobody listens behind
// it, as a crashed server leaves it.
int SocketFile(const QTemporaryDir &dir, const QString &name, bool listening)
{
    const QByteArray path = QFile::encodeName(dir.filePath(name));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy_n(path.constData(), std::min<std::size_t>(path.size(), sizeof address.sun_path - 1), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << path.constData();
    if (listening) {
        EXPECT_EQ(::listen(fd, 16), 0);
        return fd;
    }
    ::close(fd);
    return -1;
}

} // namespace

TEST(AlarmSoundPlugin, LibraryLoadedOnlyWhenTheSoundIsFirstMade)
{
    if (CanberraMapped())
        GTEST_SKIP() << "an earlier test in this process loaded the plugin; run this test alone";
    auto sound = NewAlarmSound();
    ASSERT_TRUE(sound);
    EXPECT_TRUE(CanberraMapped());
    EXPECT_EQ(sound->Played(), 0);
}

TEST(AlarmSound, PlaysTheAlarmToItsEndOnAPrivateSoundServer)
{
    if (!QFile::exists("/usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga"))
        GTEST_SKIP() << "the freedesktop sound theme is not installed (sound-theme-freedesktop)";
    PulseServer server;
    const ScopedEnv pulse("PULSE_SERVER", server.Address().toUtf8());
    const ScopedEnv driver("CANBERRA_DRIVER", "pulse");
    auto sound = NewAlarmSound();
    std::string why;
    EXPECT_FALSE(sound->Play(&why)) << "played before the server started";
    if (!server.Start())
        GTEST_SKIP() << server.Why();

    // The first finds the server started since; the second, at once, reuses
    // the context the first opened.
    for (int i = 0; i < 2; ++i) {
        bool played = false;
        const milliseconds took = TimedPlay(*sound, &played, &why);
        if (!played && why == SoundUnavailableText(CA_ERROR_NODRIVER))
            GTEST_SKIP() << "libcanberra has no PulseAudio backend (libcanberra-pulse): " << why;
        ASSERT_TRUE(played) << why;
        EXPECT_LT(took, 3s);
    }
    EXPECT_TRUE(WaitUntil([&] { return server.Pactl({"list", "sink-inputs"}).contains(AlarmSoundEventId); }, 5s))
        << "no sink input of the alarm on the server";
    EXPECT_TRUE(WaitUntil([&] { return sound->Played() == 2; }, 30s)) << sound->Played() << " of 2 played to the end";
}

TEST(AlarmSound, SaysWhyAtOnceWhereNoSoundServerAnswers)
{
    QTemporaryDir dir;
    // No ALSA device either: an empty configuration defines none.
    QFile emptyAlsa(dir.filePath("alsa.conf"));
    ASSERT_TRUE(emptyAlsa.open(QIODevice::WriteOnly));
    emptyAlsa.close();
    const ScopedEnv alsa("ALSA_CONFIG_PATH", QFile::encodeName(emptyAlsa.fileName()));
    struct Case {
        const char *name;
        const char *socket; // nullptr: no socket file at all
        bool listening;
        std::optional<QByteArray> driver;
        std::string why; // what the reason starts with
    };
    const Case cases[] = {
        {"nobody listens, PulseAudio only", "morto1", false, "pulse", "Som indisponível: "},
        {"nobody listens, every backend", "morto2", false, std::nullopt, "Som indisponível: "},
        {"no socket, PulseAudio only", nullptr, false, "pulse", "Som indisponível: "},
        {"a server that never answers", "mudo", true, "pulse", SoundServerSilentText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = c.socket ? SocketFile(dir, c.socket, c.listening) : -1;
        const ScopedEnv pulse("PULSE_SERVER", "unix:" + QFile::encodeName(dir.filePath(c.socket ? c.socket : "nenhum")));
        const ScopedEnv driver("CANBERRA_DRIVER", c.driver);
        auto sound = NewAlarmSound();
        // The second try opens the library's context again, or finds the
        // first still waiting, and fails as fast.
        for (int i = 0; i < 2; ++i) {
            bool played = true;
            std::string why;
            const milliseconds took = TimedPlay(*sound, &played, &why);
            EXPECT_FALSE(played);
            EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
            EXPECT_LT(took, 5s);
        }
        EXPECT_EQ(sound->Played(), 0);
        const auto start = steady_clock::now();
        sound.reset();
        EXPECT_LT(steady_clock::now() - start, 5s) << "letting the sound go froze";
        if (fd >= 0)
            ::close(fd);
    }
}
