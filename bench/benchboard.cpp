/*
 * Plays the board's part in benchmarks through a pseudo-terminal. Its slave side is named as port
 * COM1 in a Varnix.ini written to dir_, so the program under test opens it as its serial port.
 * Flood keeps writing a repeating pattern of two-byte frames as fast as the terminal accepts them
 * and passes any bytes sent back to a callback. ResidentKiB and Percentile are helpers for
 * measuring.
 */
#include "bench/benchboard.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

BenchBoard::BenchBoard()
{
    termios raw{};
    // Raw mode keeps the terminal from echoing or translating bytes, which would change the binary
    // frames.
    cfmakeraw(&raw);
    char name[256] = {};
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        std::perror("openpty");
        std::exit(1);
    }
    QFile file(SettingsPath());
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(SettingsPath()));
        std::exit(1);
    }
    file.write("[HARDWARE]\r\nPorta=COM1\r\n[PORTAS]\r\nCOM1=" + QByteArray(name) + "\r\n");
}

BenchBoard::~BenchBoard()
{
    close(slave_);
    close(master_);
}

QString BenchBoard::SettingsPath() const
{
    return dir_.filePath(QStringLiteral("Varnix.ini"));
}

bool BenchBoard::Send(const QByteArray &bytes)
{
    return write(master_, bytes.constData(), bytes.size()) == bytes.size();
}

bool BenchBoard::SendFrame(unsigned channel, unsigned count)
{
    // The first byte holds the low 8 bits of count; the second holds channel in its high four bits
    // and count's bits 8 to 9 in its low two. Channel 2 with count 700 (0x2BC) gives 0xBC, 0x22.
    const char frame[2] = {static_cast<char>(count & 0xFF), static_cast<char>((channel << 4) | ((count >> 8) & 3))};
    return Send(QByteArray(frame, 2));
}

void BenchBoard::Flood(const std::atomic<bool> &stop, const std::function<void(char)> &received)
{
    QByteArray frames;
    for (unsigned channel = 0; channel < 5; ++channel)
        for (unsigned count = 0; count < 16; ++count) {
            // 5 channels × 16 counts give 80 frames, 160 bytes. For channel 1 and count 3, 183 +
            // 200 = 383 (0x17F) gives bytes 0x7F and 0x11.
            const unsigned raw = (count * 61 + channel * 200) & 0x3FF;
            frames += char(raw & 0xFF);
            frames += char((channel << 4) | (raw >> 8));
        }
    qsizetype offset = 0;
    char buffer[256];
    while (!stop) {
        pollfd fd{master_, POLLIN | POLLOUT, 0};
        // The 50 ms timeout means stop is checked at least that often, even when the terminal is
        // idle.
        if (poll(&fd, 1, 50) <= 0)
            continue;
        if (fd.revents & POLLIN) {
            const ssize_t got = read(master_, buffer, sizeof buffer);
            for (ssize_t i = 0; i < got; ++i)
                received(buffer[i]);
        }
        if (fd.revents & POLLOUT) {
            const ssize_t put = write(master_, frames.constData() + offset, frames.size() - offset);
            // The offset wraps within the pattern, so a partial write resumes in the middle of a
            // frame and the stream keeps its two-byte framing.
            if (put > 0)
                offset = (offset + put) % frames.size();
        }
    }
}

long ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double Percentile(const std::vector<double> &sorted, double fraction)
{
    // Nearest rank over a non-empty ascending vector: 10 samples at 0.9 give rank 9, which is
    // sorted[8]. A fraction of 0 is clamped up to the first element.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * sorted.size()));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}
