// A process started by a test leaves the thread checker seeing the starting
// thread's locks: were they unseen, its build would report the hand-over below.

#include <gtest/gtest.h>

#include <QProcess>

#include <mutex>
#include <thread>

TEST(TestProcesses, TheStartingThreadStaysSynchronised)
{
    QProcess child;
    child.start("true", {});
    ASSERT_TRUE(child.waitForFinished(10000));

    std::mutex lock;
    int handedOver = 0;
    std::thread taker([&] {
        for (;;) {
            std::lock_guard guard(lock);
            if (handedOver != 0)
                return;
        }
    });
    {
        std::lock_guard guard(lock);
        handedOver = 1;
    }
    taker.join();
    EXPECT_EQ(handedOver, 1);
}
