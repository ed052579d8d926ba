/*
 * Plays the alarm sound through libcanberra on a worker thread, so Play waits at most AnswerTime.
 * Play and the worker share Core under one mutex. Play raises asked and waits on answer; the
 * worker takes the latest request, opens a context if it has none, plays, and publishes error and
 * answered. A request whose caller stopped waiting is recorded in abandoned and is not played. The
 * destructor sets stop and hands the thread to StopWorker; the worker then closes the context and
 * sets done.
 */
#include "sound/canberraalarmsound.h"

#include "base/workersignals.h"
#include "base/workerstop.h"
#include "sound/soundtext.h"

#include <canberra.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace varnix {

namespace {

using namespace std::chrono_literals;

constexpr uint32_t AlarmPlayId = 1;
// How long Play waits for the library's answer, and the destructor for the
// worker, before giving up on a call that does not return.
constexpr auto AnswerTime = 2s;
constexpr auto JoinTime = 2s;

} // namespace

// Held through a shared_ptr by both the object and the worker's lambda, so it stays alive while
// the worker still runs.
struct CanberraAlarmSound::Core {
    std::mutex lock;
    std::condition_variable wake;   // the worker: a request or stop
    std::condition_variable answer; // Play: the worker's answer
    bool stop = false;
    bool done = false;
    bool busy = false;             // the worker is inside the library
    std::uint64_t asked = 0;       // requests made
    std::uint64_t taken = 0;       // requests the worker has taken
    std::uint64_t answered = 0;    // requests answered, with error
    std::uint64_t abandoned = 0;   // the last request whose caller stopped waiting
    int error = CA_SUCCESS;
    std::atomic<int> played{0};
    ca_context *context = nullptr; // the worker's only

    int Open();
    void Close();
    int PlayAlarm();
    void Run();
    static void Finished(ca_context *context, uint32_t id, int error, void *core);
};

int CanberraAlarmSound::Core::Open()
{
    if (int error = ca_context_create(&context); error != CA_SUCCESS) {
        context = nullptr;
        return error;
    }
    int error = ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Varnix", CA_PROP_APPLICATION_ID,
                                        "local.varnix.Monitor", CA_PROP_APPLICATION_ICON_NAME, "local.varnix.Monitor",
                                        nullptr);
    if (error == CA_SUCCESS)
        error = ca_context_open(context);
    if (error != CA_SUCCESS)
        Close();
    return error;
}

void CanberraAlarmSound::Core::Close()
{
    if (context)
        ca_context_destroy(context);
    context = nullptr;
}

int CanberraAlarmSound::Core::PlayAlarm()
{
    ca_proplist *sound = nullptr;
    int error = ca_proplist_create(&sound);
    if (error != CA_SUCCESS)
        return error;
    ca_proplist_sets(sound, CA_PROP_EVENT_ID, AlarmSoundEventId);
    ca_proplist_sets(sound, CA_PROP_EVENT_DESCRIPTION, "Alarme do Varnix");
    error = ca_context_play_full(context, AlarmPlayId, sound, &Core::Finished, this);
    ca_proplist_destroy(sound);
    return error;
}

void CanberraAlarmSound::Core::Run()
{
    std::unique_lock guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return stop || taken < asked; });
        if (stop)
            break;
        // Taking asked, rather than taken plus one, answers every request made since the last one
        // with a single sound.
        const std::uint64_t request = taken = asked;
        busy = true;
        // The lock is released while the worker is in the library, so Play can time out and the
        // destructor can set stop.
        guard.unlock();
        int result = context ? CA_SUCCESS : Open();
        guard.lock();
        // A sound asked for long ago, when the alarm may be over, is not played late.
        const bool late = abandoned == request;
        guard.unlock();
        if (result == CA_SUCCESS && !late)
            result = PlayAlarm();
        // The context is dropped after any failure, so the next request opens a new one.
        if (result != CA_SUCCESS)
            Close();
        guard.lock();
        busy = false;
        error = result;
        answered = request;
        answer.notify_all();
    }
    guard.unlock();
    Close();
    guard.lock();
    done = true;
    answer.notify_all();
}

// The library calls this when playback ends. played is atomic because Played reads it without the
// lock. Only completions without error are counted.
void CanberraAlarmSound::Core::Finished(ca_context *, uint32_t, int error, void *core)
{
    if (error == CA_SUCCESS)
        static_cast<Core *>(core)->played.fetch_add(1);
}

CanberraAlarmSound::CanberraAlarmSound()
    : core_(std::make_shared<Core>())
{
    // The lambda keeps its own copy of core_, and signals are left to the main thread before Run
    // starts.
    worker_ = std::thread([core = core_] {
        LeaveSignalsToMainThread();
        core->Run();
    });
}

CanberraAlarmSound::~CanberraAlarmSound()
{
    std::unique_lock guard(core_->lock);
    core_->stop = true;
    core_->wake.notify_all();
    StopWorker(worker_, guard, core_->answer, JoinTime, [this] { return core_->done; });
}

bool CanberraAlarmSound::Play(std::string *why)
{
    std::unique_lock guard(core_->lock);
    // While the worker is still inside the library, a new request is refused at once rather than
    // queued behind it.
    if (core_->busy) {
        if (why)
            *why = SoundServerSilentText;
        return false;
    }
    const std::uint64_t request = ++core_->asked;
    core_->wake.notify_all();
    // answered is compared with >= because one answer can cover a later request than this one.
    if (!core_->answer.wait_for(guard, AnswerTime, [&] { return core_->answered >= request; })) {
        core_->abandoned = request;
        if (why)
            *why = SoundServerSilentText;
        return false;
    }
    if (core_->error == CA_SUCCESS)
        return true;
    if (why)
        *why = SoundUnavailableText(core_->error);
    return false;
}

int CanberraAlarmSound::Played() const
{
    return core_->played.load();
}

} // namespace varnix

// Exported with C linkage and default visibility under the name CreateAlarmSoundSymbol holds. The
// caller owns the returned object.
extern "C" __attribute__((visibility("default"))) varnix::AlarmSound *varnix_create_alarm_sound()
{
    return new varnix::CanberraAlarmSound();
}
