#pragma once

// What the in-process benchmarks share: a pseudo-terminal whose far end the
// bench plays as the board, a settings file that wires COM1 to it, and the
// process's resident memory.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <vector>

class BenchBoard {
public:
    // Exits the process with a message when no pseudo-terminal can be had.
    BenchBoard();
    ~BenchBoard();
    BenchBoard(const BenchBoard &) = delete;
    BenchBoard &operator=(const BenchBoard &) = delete;

    // The settings file to start the window with.
    QString SettingsPath() const;
    bool Send(const QByteArray &bytes);
    // A frame of channel (0..4) with the raw count.
    bool SendFrame(unsigned channel, unsigned count);
    // Until `stop`, sends frames of every channel as fast as the line takes
    // them and hands each byte the program writes to `received`, from the
    // calling thread.
    void Flood(const std::atomic<bool> &stop, const std::function<void(char)> &received);

private:
    int master_ = -1;
    int slave_ = -1;
    QTemporaryDir dir_;
};

long ResidentKiB();

// The value at the fraction (0..1) of a sorted, non-empty list, by rank.
double Percentile(const std::vector<double> &sorted, double fraction);
