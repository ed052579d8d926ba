#pragma once

// Opens the link's device again, quietly, after it vanished or when it was
// missing, busy or forbidden: one try a second on the user-interface thread,
// until the device opens or Stop() is called. Nothing runs while the link is
// connected.
//
// A pseudo-terminal's number goes to the next terminal opened anywhere, which
// is never the board: a lost pseudo-terminal is opened again only once the
// symbolic link that names it has been made anew (as the simulator does).

#include "board/linestate.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <optional>

class TSerialPortNG;

class TLinkReconnect : public QObject {
    Q_OBJECT
public:
    TLinkReconnect(TSerialPortNG &link, QObject *parent = nullptr);

    // No further tries, whatever the link reports later.
    void Stop();
    bool Waiting() const { return retry_.isActive(); }

private:
    void LineChanged(const varnix::LineEvent &event);
    void Retry();

    // The symbolic link as it was when its pseudo-terminal was opened.
    struct LinkIdentity {
        std::uint64_t inode;
        std::int64_t changedNs;
        bool operator==(const LinkIdentity &) const = default;
    };
    static std::optional<LinkIdentity> IdentityOf(const QString &path);

    TSerialPortNG &link_;
    QTimer retry_;
    bool stopped_ = false;
    bool openedPseudoTerminal_ = false;
    std::optional<LinkIdentity> openedThrough_;
    bool lost_ = false;
};
