/*
 * Reopens the board's link after it closes. LineChanged arms a single-shot retry timer for
 * retryable states and stops it otherwise; each timeout asks the link to become active. For a
 * pseudo-terminal that vanished, it waits until the configured path is a symlink different from
 * the one opened through, compared by inode and change time. Stop ends retries for good.
 */
#include "board/linkreconnect.h"

#include "board/linktiming.h"
#include "board/serialportng.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Unix98 pseudo-terminal slaves.
bool IsPseudoTerminal(const QString &path)
{
    struct stat st{};
    if (stat(path.toLocal8Bit().constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    // Character devices with majors 136 to 143 are Unix98 pseudo-terminal slaves on Linux.
    return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

} // namespace

TLinkReconnect::TLinkReconnect(TSerialPortNG &link, QObject *parent)
    : QObject(parent)
    , link_(link)
{
    retry_.setInterval(varnix::LinkTiming::RetryIntervalMs);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &TLinkReconnect::Retry);
    connect(&link_, &TSerialPortNG::LineChanged, this, &TLinkReconnect::LineChanged);
}

void TLinkReconnect::Stop()
{
    stopped_ = true;
    retry_.stop();
}

std::optional<TLinkReconnect::LinkIdentity> TLinkReconnect::IdentityOf(const QString &path)
{
    struct stat st{};
    if (lstat(path.toLocal8Bit().constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::nullopt;
    // A symlink's identity is its inode plus its change time in nanoseconds. A path that is not a
    // symlink has none.
    return LinkIdentity{st.st_ino, st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

void TLinkReconnect::LineChanged(const varnix::LineEvent &event)
{
    if (event.state == varnix::LineState::Connected) {
        lost_ = false;
        // Recorded when the line opens, for Retry to compare against after a loss.
        openedPseudoTerminal_ = IsPseudoTerminal(event.device);
        openedThrough_ = IdentityOf(event.device);
    } else if (event.state == varnix::LineState::Lost) {
        lost_ = true;
    }
    // After Stop, and for states that cannot recover, no retry is left pending.
    if (stopped_ || !varnix::RetriesOpening(event.state)) {
        retry_.stop();
        return;
    }
    retry_.start();
}

void TLinkReconnect::Retry()
{
    if (stopped_ || link_.Active())
        return;
    if (lost_ && openedPseudoTerminal_) {
        const auto now = IdentityOf(link_.CommPort());
        // A missing symlink, or the same one as before, means the pseudo-terminal has not been
        // recreated. The check repeats after another interval.
        if (!now || now == openedThrough_) {
            retry_.start();
            return;
        }
    }
    // The timer is not restarted here; the next attempt is armed only by the next LineChanged.
    link_.SetActive(true);
}
