// How long a click of a read button takes to put its command on the line
// while the board floods the line with frames: the real main window
// (offscreen) on a pseudo-terminal whose far end sends frames of every
// channel as fast as the line takes them.
//
//   flood_click_bench [CLICKS [GAP_MS]]   (default 12 clicks, 5000 ms apart)
//
// Each click is queued behind whatever the window's event loop has to do, as
// a click from the desktop is, and timed from then to the moment its command
// byte reaches the board.

#include "bench/benchboard.h"
#include "app/formprincipal.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double GoalMs = 200;
constexpr auto GiveUp = std::chrono::seconds(10);

void Serve(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int clicks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
    const auto gap = std::chrono::milliseconds(argc > 2 ? std::max(0, std::atoi(argv[2])) : 5000);

    BenchBoard board;
    TFormPrincipal form(board.SettingsPath());
    form.show();

    std::atomic<char> awaited{0};
    std::atomic<Clock::rep> arrivedAt{0};
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        board.Flood(stop, [&](char byte) {
            if (byte == awaited && arrivedAt == 0)
                arrivedAt = Clock::now().time_since_epoch().count();
        });
    });
    // Caches and buffers settle in the first seconds, as in a real session.
    Serve(std::chrono::seconds(3));

    std::vector<double> took;
    int missed = 0;
    for (int k = 0; k < clicks; ++k) {
        Serve(gap);
        const int channel = k % 5;
        arrivedAt = 0;
        awaited = static_cast<char>('k' + channel);
        const auto clickedAt = Clock::now();
        QMetaObject::invokeMethod(form.ReadButtons[channel], &QPushButton::click, Qt::QueuedConnection);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (arrivedAt != 0 || Clock::now() - clickedAt > GiveUp)
                loop.quit();
        });
        poll.start(1);
        loop.exec();
        if (arrivedAt == 0) {
            ++missed;
            continue;
        }
        const Clock::time_point at{Clock::duration(arrivedAt.load())};
        took.push_back(std::chrono::duration<double, std::milli>(at - clickedAt).count());
    }
    stop = true;
    flood.join();
    form.close();

    if (took.empty()) {
        std::printf("no click reached the board (%d missed)\n", missed);
        return 1;
    }
    std::sort(took.begin(), took.end());
    const auto inGoal = std::count_if(took.begin(), took.end(), [](double ms) { return ms <= GoalMs; });
    std::printf("clicks %zu  missed %d\n", took.size(), missed);
    std::printf("min %.2f ms  median %.2f ms  p99 %.2f ms  max %.2f ms\n", took.front(), Percentile(took, 0.5),
                Percentile(took, 0.99), took.back());
    std::printf("within %.0f ms: %td of %zu\n", GoalMs, inGoal, took.size());
    return inGoal == static_cast<std::ptrdiff_t>(took.size()) && missed == 0 ? 0 : 1;
}
