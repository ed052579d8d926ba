#pragma once

// The alarm sound on libcanberra, the desktop's event-sound library. A
// worker thread of its own talks to the library, whose first contact with a
// sound server that has frozen waits up to half a minute: Play hands the
// request over and waits for the answer only briefly. One context serves
// the whole run; after a failure it is let go, and the next Play opens a new
// one, so that a sound server started since is found.

#include "sound/alarmsound.h"

#include <memory>
#include <thread>

namespace varnix {

class CanberraAlarmSound : public AlarmSound {
public:
    CanberraAlarmSound();
    ~CanberraAlarmSound() override;
    CanberraAlarmSound(const CanberraAlarmSound &) = delete;
    CanberraAlarmSound &operator=(const CanberraAlarmSound &) = delete;

    bool Play(std::string *why) override;
    int Played() const override;

    struct Core;

private:
    std::shared_ptr<Core> core_;
    std::thread worker_;
};

} // namespace varnix
