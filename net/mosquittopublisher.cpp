#include "net/mosquittopublisher.h"

#include "base/workersignals.h"
#include "base/workerstop.h"
#include "net/backoff.h"
#include "net/outboundqueue.h"

#include <mosquitto.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace varnix {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int KeepAliveSeconds = 30;
constexpr auto ConnectTimeout = std::chrono::seconds(10);
// How long a stopping publisher tries to tell the broker it goes offline.
constexpr auto GoodbyeTime = std::chrono::milliseconds(250);
// How long the window waits for the worker to end before leaving it to finish alone.
constexpr auto JoinTime = std::chrono::milliseconds(300);
constexpr int PollMs = 100;
// Messages sent ahead of their acknowledgement. The broker keeps one client's
// messages in order and acknowledges them in order; after a lost connection
// the unacknowledged ones, always the oldest in the queue, go again first.
constexpr std::size_t SendWindow = 32;

void LibraryInit()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

} // namespace

struct MosquittoPublisher::Core {
    PublisherSettings settings;
    int wakeFd = -1;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> delivered{0};
    std::atomic<std::uint64_t> connections{0};

    mutable std::mutex lock; // guards queue, state, text, next, readBack and retained
    OutboundQueue queue;
    std::vector<std::string> readBack;
    std::vector<std::string> retained;
    std::optional<PublisherSettings> next; // settings to connect to anew
    LinkState state = LinkState::Disconnected;
    std::string text = LinkStateText(LinkState::Disconnected);

    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;

    // The worker's own.
    mosquitto *mosq = nullptr;
    bool connected = false;
    std::optional<std::string> failure;
    std::string tlsError; // what OpenSSL said of this attempt's first TLS failure
    bool failedBefore = false;
    int failures = 0;
    Clock::time_point nextAttempt{};
    Clock::time_point attemptStarted{};
    struct InFlight {
        std::uint64_t sequence;
        int mid;
        bool acknowledged;
    };
    std::deque<InFlight> inflight;
    std::uint64_t lastSent = 0;
    int goodbyeMid = -1;
    bool goodbyeAcknowledged = false;

    Core(std::size_t capacity, std::size_t bytes)
        : queue(capacity == 0 ? OutboundQueue::DefaultCapacity : capacity,
                bytes == 0 ? OutboundQueue::DefaultByteCapacity : bytes)
    {
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~Core()
    {
        if (mosq)
            mosquitto_destroy(mosq);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void Wake() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd, &one, sizeof one);
    }

    void SetState(LinkState newState, const std::string &newText)
    {
        std::lock_guard guard(lock);
        state = newState;
        text = newText;
    }

    void Fail(const std::string &why)
    {
        if (!failure)
            failure = why;
    }

    std::string ErrorText(int mosquittoError, int systemError) const
    {
        if (mosquittoError == MOSQ_ERR_TLS && !tlsError.empty())
            return TlsFailureText(tlsError);
        return MosquittoErrorText(mosquittoError, systemError);
    }

    // Whether the TCP connection is up, whatever MQTT made of it.
    bool TcpConnected() const
    {
        const int fd = mosquitto_socket(mosq);
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        return fd >= 0 && ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) == 0;
    }

    void Attempt();
    void Reconnect(const PublisherSettings &wanted);
    void Drop();
    void Disconnect();
    void SendNext();
    void Serve();
    void SayGoodbye();
    void Run();
};

namespace {

MosquittoPublisher::Core &CoreOf(void *obj)
{
    return *static_cast<MosquittoPublisher::Core *>(obj);
}

void OnConnect(mosquitto *mosq, void *obj, int rc)
{
    auto &core = CoreOf(obj);
    if (rc != 0) {
        core.Fail(ConnackText(rc));
        return;
    }
    core.connected = true;
    core.failures = 0;
    core.failedBefore = false;
    const std::string topic = StateTopic(core.settings.topicPrefix);
    mosquitto_publish(mosq, nullptr, topic.c_str(), 6, "online", 1, true);
    std::vector<std::string> filters;
    {
        std::lock_guard guard(core.lock);
        filters = core.readBack;
    }
    // A fresh session subscribes anew; the broker answers with what it retains.
    for (const std::string &filter : filters)
        mosquitto_subscribe(mosq, nullptr, filter.c_str(), 0);
    core.connections.fetch_add(1, std::memory_order_relaxed);
    core.SetState(LinkState::Connected, LinkStateText(LinkState::Connected));
}

void OnDisconnect(mosquitto *, void *obj, int rc)
{
    auto &core = CoreOf(obj);
    core.connected = false;
    if (!core.stop)
        core.Fail(core.ErrorText(rc == 0 ? MOSQ_ERR_CONN_LOST : rc, errno));
}

void OnMessage(mosquitto *, void *obj, const mosquitto_message *message)
{
    // Only what the broker kept: a message published since, ours included,
    // comes without the flag.
    if (!message->retain || message->payloadlen <= 0)
        return;
    auto &core = CoreOf(obj);
    std::lock_guard guard(core.lock);
    core.retained.emplace_back(message->topic);
}

// libmosquitto tells why a TLS handshake failed only in its log.
void OnLog(mosquitto *, void *obj, int level, const char *text)
{
    auto &core = CoreOf(obj);
    constexpr std::string_view OpensslError = "OpenSSL Error";
    if (level == MOSQ_LOG_ERR && core.tlsError.empty() && std::string_view(text).starts_with(OpensslError))
        core.tlsError = text;
}

void OnPublish(mosquitto *, void *obj, int mid)
{
    auto &core = CoreOf(obj);
    if (mid == core.goodbyeMid)
        core.goodbyeAcknowledged = true;
    const auto sent = std::find_if(core.inflight.begin(), core.inflight.end(), [mid](const auto &m) { return m.mid == mid; });
    if (sent == core.inflight.end())
        return;
    sent->acknowledged = true;
    std::lock_guard guard(core.lock);
    while (!core.inflight.empty() && core.inflight.front().acknowledged) {
        core.queue.PopIf(core.inflight.front().sequence);
        core.inflight.pop_front();
        core.delivered.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

void MosquittoPublisher::Core::Attempt()
{
    attemptStarted = Clock::now();
    failure.reset();
    tlsError.clear();
    connected = false;
    inflight.clear();
    lastSent = 0;
    if (!failedBefore)
        SetState(LinkState::Connecting, LinkStateText(LinkState::Connecting));
    else
        SetState(LinkState::Connecting, [&] { std::lock_guard guard(lock); return text; }());

    // A fresh client each time: no message of an earlier connection is
    // resent behind our back, out of the queue's order.
    mosq = mosquitto_new(nullptr, true, this);
    if (!mosq) {
        Fail(MosquittoErrorText(MOSQ_ERR_NOMEM, 0));
        return;
    }
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_max_inflight_messages_set(mosq, 0);
    // Each message waits for the one before it to be acknowledged: small
    // packets must leave at once.
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(mosq, OnConnect);
    mosquitto_disconnect_callback_set(mosq, OnDisconnect);
    mosquitto_publish_callback_set(mosq, OnPublish);
    mosquitto_message_callback_set(mosq, OnMessage);
    mosquitto_log_callback_set(mosq, OnLog);
    const std::string willTopic = StateTopic(settings.topicPrefix);
    mosquitto_will_set(mosq, willTopic.c_str(), 7, "offline", 1, true);
    if (!settings.user.empty())
        mosquitto_username_pw_set(mosq, settings.user.c_str(),
                                  settings.password.empty() ? nullptr : settings.password.c_str());
    if (settings.tls && settings.caFile.empty()) {
        // The system's certificate store (OpenSSL's default paths, which
        // SSL_CERT_FILE and SSL_CERT_DIR change), as other Linux clients use.
        mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    } else if (settings.tls) {
        const int rc = mosquitto_tls_set(mosq, settings.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            Fail(rc == MOSQ_ERR_INVAL ? CaFileErrorText() : MosquittoErrorText(rc, errno));
            return;
        }
    }
    errno = 0;
    const int rc = mosquitto_connect_async(mosq, settings.host.c_str(), settings.port, KeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS)
        Fail(ErrorText(rc, errno));
}

// Lets go of the connection and of what was in flight on it.
void MosquittoPublisher::Core::Disconnect()
{
    if (mosq) {
        mosquitto_destroy(mosq);
        mosq = nullptr;
    }
    connected = false;
    inflight.clear();
    lastSent = 0;
}

// Leaves the broker as on stopping, and connects to the new one at once.
void MosquittoPublisher::Core::Reconnect(const PublisherSettings &wanted)
{
    SayGoodbye();
    Disconnect();
    goodbyeMid = -1;
    goodbyeAcknowledged = false;
    failure.reset();
    failures = 0;
    failedBefore = false;
    nextAttempt = Clock::now();
    settings = wanted;
}

void MosquittoPublisher::Core::Drop()
{
    Disconnect();
    ++failures;
    failedBefore = true;
    nextAttempt = Clock::now() + RetryDelay(failures);
    SetState(LinkState::Failed, *failure);
    failure.reset();
}

void MosquittoPublisher::Core::SendNext()
{
    while (connected && inflight.size() < SendWindow) {
        std::optional<OutboundQueue::Entry> next;
        {
            std::lock_guard guard(lock);
            next = queue.After(lastSent);
        }
        if (!next)
            return;
        int mid = -1;
        const auto &message = next->message;
        const int rc = mosquitto_publish(mosq, &mid, message.topic.c_str(), static_cast<int>(message.payload.size()),
                                         message.payload.data(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS) {
            Fail(ErrorText(rc, errno));
            return;
        }
        inflight.push_back({next->sequence, mid, false});
        lastSent = next->sequence;
    }
}

// One round: wait for the socket or the window, then let libmosquitto work.
void MosquittoPublisher::Core::Serve()
{
    SendNext();
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {mosquitto_socket(mosq), POLLIN, 0}};
    if (mosquitto_want_write(mosq))
        fds[1].events |= POLLOUT;
    ::poll(fds, fds[1].fd >= 0 ? 2 : 1, PollMs);
    std::uint64_t count;
    [[maybe_unused]] auto drained = ::read(wakeFd, &count, sizeof count);
    errno = 0;
    const int rc = mosquitto_loop(mosq, 0, 1);
    if (rc != MOSQ_ERR_SUCCESS)
        Fail(ErrorText(rc, errno));
    // A server that took the TCP connection but never acknowledged ours does
    // not answer, as libmosquitto's own keep-alive check would say later.
    if (!connected && !failure && Clock::now() - attemptStarted > ConnectTimeout)
        Fail(MosquittoErrorText(TcpConnected() ? MOSQ_ERR_KEEPALIVE : MOSQ_ERR_TIMEOUT, 0));
}

void MosquittoPublisher::Core::SayGoodbye()
{
    if (!mosq || !connected)
        return;
    const auto deadline = Clock::now() + GoodbyeTime;
    // What was published before the end leaves first, as far as the time
    // allows: the last reading or alarm is the one a subscriber needs most.
    while (connected && Clock::now() < deadline) {
        SendNext();
        {
            std::lock_guard guard(lock);
            if (queue.Size() == 0)
                break;
        }
        if (mosquitto_loop(mosq, 10, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
    const std::string topic = StateTopic(settings.topicPrefix);
    if (mosquitto_publish(mosq, &goodbyeMid, topic.c_str(), 7, "offline", 1, true) == MOSQ_ERR_SUCCESS) {
        while (!goodbyeAcknowledged && connected && Clock::now() < deadline)
            if (mosquitto_loop(mosq, 10, 1) != MOSQ_ERR_SUCCESS)
                break;
    }
    mosquitto_disconnect(mosq);
    mosquitto_loop(mosq, 0, 1);
}

void MosquittoPublisher::Core::Run()
{
    while (!stop) {
        std::optional<PublisherSettings> wanted;
        {
            std::lock_guard guard(lock);
            wanted.swap(next);
        }
        if (wanted)
            Reconnect(*wanted);
        if (!mosq) {
            const auto now = Clock::now();
            if (now < nextAttempt) {
                pollfd wake{wakeFd, POLLIN, 0};
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextAttempt - now).count();
                ::poll(&wake, 1, static_cast<int>(std::min<long long>(wait + 1, PollMs)));
                std::uint64_t count;
                [[maybe_unused]] auto drained = ::read(wakeFd, &count, sizeof count);
                continue;
            }
            Attempt();
        } else {
            Serve();
        }
        if (failure)
            Drop();
    }
    SayGoodbye();
    SetState(LinkState::Disconnected, LinkStateText(LinkState::Disconnected));
}

MosquittoPublisher::MosquittoPublisher()
{
    LibraryInit();
}

MosquittoPublisher::~MosquittoPublisher()
{
    Stop();
}

PublisherStatus MosquittoPublisher::Stop()
{
    if (worker_.joinable()) {
        core_->stop = true;
        core_->Wake();
        std::unique_lock guard(core_->doneLock);
        StopWorker(worker_, guard, core_->doneSignal, JoinTime, [this] { return core_->done; });
    }
    return Status();
}

void MosquittoPublisher::Start(const PublisherSettings &settings)
{
    if (worker_.joinable()) {
        {
            // Here rather than in the worker, so that no message published
            // after this call, already under the new prefix, is moved again.
            std::lock_guard guard(core_->lock);
            core_->queue.Readdress(prefix_, settings.topicPrefix);
            core_->next = settings;
            core_->readBack = readBack_;
        }
        prefix_ = settings.topicPrefix;
        core_->Wake();
        return;
    }
    prefix_ = settings.topicPrefix;
    core_ = std::make_shared<Core>(settings.queueCapacity, settings.queueBytes);
    core_->settings = settings;
    core_->readBack = readBack_;
    worker_ = std::thread([core = core_] {
        LeaveSignalsToMainThread();
        core->Run();
        std::lock_guard guard(core->doneLock);
        core->done = true;
        core->doneSignal.notify_all();
    });
}

void MosquittoPublisher::Publish(OutboundMessage message)
{
    if (!core_)
        return;
    {
        std::lock_guard guard(core_->lock);
        core_->queue.Push(std::move(message));
    }
    core_->Wake();
}

void MosquittoPublisher::ReadBack(std::vector<std::string> filters)
{
    readBack_ = std::move(filters);
}

std::vector<std::string> MosquittoPublisher::Retained()
{
    if (!core_)
        return {};
    std::lock_guard guard(core_->lock);
    return std::exchange(core_->retained, {});
}

PublisherStatus MosquittoPublisher::Status() const
{
    PublisherStatus status;
    if (!core_) {
        status.text = LinkStateText(LinkState::Disconnected);
        return status;
    }
    std::lock_guard guard(core_->lock);
    status.state = core_->state;
    status.text = core_->text;
    status.waiting = core_->queue.Size();
    status.dropped = core_->queue.Dropped();
    status.delivered = core_->delivered.load(std::memory_order_relaxed);
    status.connections = core_->connections.load(std::memory_order_relaxed);
    return status;
}

} // namespace varnix

extern "C" __attribute__((visibility("default"))) varnix::Publisher *varnix_create_publisher()
{
    return new varnix::MosquittoPublisher();
}
