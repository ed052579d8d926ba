#include "core/acquisition.h"

#include "board/autoreader.h"
#include "board/commands.h"
#include "board/linkreconnect.h"
#include "board/serialportng.h"
#include "config/inifile.h"
#include "config/recordingsettings.h"
#include "core/alarmwatch.h"
#include "core/clusterreading.h"
#include "core/jobrunner.h"
#include "core/readingpublisher.h"
#include "core/recordingcontrol.h"
#include "core/webservice.h"
#include "record/filerecording.h"

#include <QDateTime>
#include <QSysInfo>

#include <algorithm>
#include <functional>

namespace varnix {

TAcquisition::TAcquisition(const QString &configurationPath, NumberFormat format, QObject *parent)
    : QObject(parent)
    , configurationPath_(configurationPath)
    , format_(std::move(format))
    , link_(new TSerialPortNG(this))
    , reconnect_(new TLinkReconnect(*link_, this))
    , recording_(new TRecordingControl(format_, this))
    , publisher_(new TReadingPublisher(this))
    , jobs_(new TJobRunner(format_, this))
    , alarms_(new TAlarmWatch(this))
    , web_(new TWebService(this))
{
    for (int ch = 1; ch <= 5; ++ch)
        shownTitles_[ch - 1] = settings_.Title(ch);
    connect(link_, &TSerialPortNG::ClusterReceived, this, &TAcquisition::ClusterReceived);
    connect(link_, &TSerialPortNG::LineChanged, this, &TAcquisition::LineChanged);
    connect(link_, &TSerialPortNG::LineChanged, this, &TAcquisition::ShowLine);
    autoReader_ = new TAutoReader([this] { return autoChannels_ ? *autoChannels_ : RecordedChannels(); }, [this](int channel) { ReadChannel(channel); },
                                  this);

    // The session's consumers, each with its own section of the settings.
    Register(recording_);
    Register(publisher_);
    Register(alarms_);
    Register(web_);

    connect(alarms_, &TAlarmWatch::Transition, this, &TAcquisition::AlarmTransition);
    connect(recording_, &TRecordingControl::EventsFailed, this, &TAcquisition::AlarmFileFailed);
    connect(publisher_, &TReadingPublisher::Connected, this, &TAcquisition::PublishAlarmStates);
    connect(alarms_, &TAlarmWatch::StatesChanged, this, &TAcquisition::FollowWatchedChannels);
    connect(&settings_, &TBoardSettings::Changed, this, &TAcquisition::DescribeBoard);
    connect(this, &TAcquisition::ShownTitlesChanged, this, &TAcquisition::DescribeBoard);
    connect(this, &TAcquisition::LineShown, this, &TAcquisition::ShowWebStatus);
    connect(recording_, &TRecordingControl::StateChanged, this, &TAcquisition::ShowWebStatus);
    connect(publisher_, &TReadingPublisher::StatusChanged, this, &TAcquisition::ShowWebStatus);
}

// After the front end's views, which it connected before starting: a signal
// serves its slots in the order they were connected, so each reading is on
// the display before the disk or the network can hold it up.
void TAcquisition::ConnectConsumers()
{
    if (consumersConnected_)
        return;
    consumersConnected_ = true;
    connect(this, &TAcquisition::ReadingShown, this, &TAcquisition::Feed);
}

void TAcquisition::Feed(const ShownReading &reading)
{
    Keep(reading);
    for (SessionConsumer *consumer : consumers_)
        consumer->Take(reading);
    // The rows and the broker's counts change with each reading; only a
    // page being served needs them that often.
    if (web_->Serving())
        ShowWebStatus();
}

QStringList TAcquisition::LoadConsumers()
{
    QStringList problems;
    for (SessionConsumer *consumer : consumers_)
        problems << consumer->Load(configurationPath_);
    return problems;
}

TAcquisition::~TAcquisition()
{
    autoReader_->Stop();
    reconnect_->Stop();
    delete link_;
}

QStringList TAcquisition::Start(SessionOptions options)
{
    ConnectConsumers();
    // Only an absent file is written, with the first-start values.
    if (!options.readOnly || ConfigurationFilePresent(configurationPath_))
        fileSeen_ = LoadConfiguration(configurationPath_, settings_);
    QStringList problems = LoadConsumers();
    emit SettingsLoaded();
    emit MqttChanged();
    // The readings carry the saved titles, as the displays' labels show them.
    ReloadShownTitles();
    portText_ = settings_.PortText();
    link_->SetCommPort(PortDevice(configurationPath_, portText_));
    link_->SetBaudRate(BaudRate);
    link_->SetActive(true);

    if (!options.consumers) {
        // A single reading judges no alarm and keeps no file.
        return problems;
    }
    for (SessionConsumer *consumer : consumers_) {
        try {
            consumer->Apply();
        } catch (const std::exception &error) {
            problems << QString::fromUtf8(error.what());
        }
    }
    emit MqttChanged();
    ShowWebStatus();
    return problems;
}

void TAcquisition::Close()
{
    autoReader_->Stop();
    reconnect_->Stop();
    // The link sends it after a command the automatic reading may just have
    // handed over, instead of dropping it as a second pending write.
    link_->CloseWith(QByteArray(1, CloseCommand));
    for (SessionConsumer *consumer : consumers_)
        consumer->Close();
}

bool TAcquisition::FollowPort()
{
    const QString text = settings_.PortText();
    const QString device = PortDevice(configurationPath_, text);
    if (text == portText_ && device == link_->CommPort())
        return false;
    portText_ = text;
    link_->CloseWith(QByteArray(1, CloseCommand));
    link_->SetCommPort(device);
    link_->SetActive(true);
    return true;
}

bool TAcquisition::ReloadShownTitles()
{
    const auto titles = ReadChannelTitles(configurationPath_);
    if (!titles)
        return false;
    for (int i = 0; i < 5; ++i)
        shownTitles_[i] = titles->at(i);
    emit ShownTitlesChanged();
    return true;
}

void TAcquisition::ReadChannel(int channel)
{
    link_->SendText(QByteArray(1, ReadCommand(channel)));
}

void TAcquisition::WriteOwnSections(TIniFile &ini) const
{
    if (chosenPorts_)
        WritePortMap(ini, *chosenPorts_);
    for (const SessionConsumer *consumer : consumers_)
        consumer->Write(ini, configurationPath_);
}

SaveResult TAcquisition::Save(bool overwrite, const AlarmSettings &alarms)
{
    const AlarmSettings inForce = alarms_->Settings();
    alarms_->Edit(alarms);
    const SaveResult result = SaveConfiguration(configurationPath_, settings_, fileSeen_, overwrite,
                                                [&](TIniFile &ini) { WriteOwnSections(ini); });
    // Limits take effect with the file that keeps them, or not at all.
    if (result != SaveResult::Saved) {
        alarms_->Edit(inForce);
        return result;
    }
    alarms_->Saved();
    alarms_->Apply();
    FollowWatchedChannels();
    return result;
}

void TAcquisition::SetAlarms(const AlarmSettings &settings)
{
    alarms_->Edit(settings);
    alarms_->Apply();
    FollowWatchedChannels();
}

// A channel that stops being watched (its limits gone, and any alarm they
// left ended and acknowledged) leaves no state behind at the broker; one
// that starts publishes its first.
void TAcquisition::FollowWatchedChannels()
{
    for (int channel = 1; channel <= 5; ++channel) {
        const bool watched = alarms_->Watched(channel);
        if (watched == watchedChannels_[channel - 1])
            continue;
        watchedChannels_[channel - 1] = watched;
        if (watched)
            PublishAlarmState(channel);
        else
            publisher_->ClearAlarm(channel);
    }
    DescribeBoard();
}

// The titles the readings carry, the units they are shown in, and an alarm
// sensor for each channel whose state is published.
void TAcquisition::DescribeBoard()
{
    AnnouncedBoard board;
    board.title = settings_.BoardTitle().toStdString();
    for (int channel = 1; channel <= 5; ++channel) {
        const bool read = autoChannels_ ? std::ranges::find(*autoChannels_, channel) != autoChannels_->end()
                                        : !automaticOnly_ || settings_.RecordFlag(channel);
        board.channels.push_back({channel, shownTitles_[channel - 1].toStdString(), settings_.Unit(channel).toStdString(),
                                  alarms_->Watched(channel), read});
    }
    publisher_->Describe(board);
    web_->Describe(board);
}

// The line, the recording and the broker as the page and /metrics show them.
void TAcquisition::ShowWebStatus()
{
    WebSessionStatus status;
    if (lineShown_) {
        status.connected = lineShown_->state == LineState::Connected;
        status.line = (LineStateText(lineShown_->state) + QStringLiteral(": ") + lineShown_->device).toStdString();
    } else {
        status.line = "Porta fechada";
    }
    status.recording = recording_->State() == RecordingState::Writing;
    status.recordingText = recording_->Status().toStdString();
    status.rows = recording_->Rows();
    status.publishing = publisher_->Publishing();
    if (status.publishing) {
        const PublisherStatus published = publisher_->Status();
        status.queue = published.waiting;
        status.published = published.delivered;
        status.dropped = published.dropped;
    }
    web_->SetStatus(status);
}

void TAcquisition::AlarmTransition(const AlarmEvent &event)
{
    recording_->TakeEvent(event);
    publisher_->PublishAlarm(event);
    web_->TakeAlarm(event);
}

// What a subscriber who comes later sees, and what replaces the states a
// previous run left at the broker; a channel with no limits publishes none,
// so that a monitor without alarms publishes what it always did.
void TAcquisition::PublishAlarmStates()
{
    for (int channel = 1; channel <= 5; ++channel) {
        if (alarms_->Watched(channel))
            PublishAlarmState(channel);
    }
}

void TAcquisition::PublishAlarmState(int channel)
{
    AlarmEvent state = alarms_->Current(channel);
    if (state.title.empty())
        state.title = shownTitles_[channel - 1].toStdString();
    publisher_->PublishAlarm(state);
}

bool TAcquisition::Reload()
{
    chosenPorts_.reset();
    auto read = ReloadConfiguration(configurationPath_, settings_);
    if (!read)
        return false;
    fileSeen_ = std::move(read);
    const MqttSettings before = Mqtt();
    LoadConsumers();
    emit SettingsLoaded();
    // A consumer that cannot start does not keep the others from it; what
    // went wrong is thrown once all are applied.
    QStringList problems;
    for (SessionConsumer *consumer : consumers_) {
        if (consumer == publisher_)
            continue;
        try {
            consumer->Apply();
        } catch (const std::exception &error) {
            problems << QString::fromUtf8(error.what());
        }
    }
    FollowWatchedChannels();
    // The publisher last, through SetMqtt: a topic that changed clears the
    // alarm states under the old one.
    const MqttSettings saved = Mqtt();
    publisher_->Edit(before);
    try {
        SetMqtt(saved);
    } catch (const std::exception &error) {
        problems << QString::fromUtf8(error.what());
    }
    ShowWebStatus();
    if (!problems.isEmpty())
        throw std::runtime_error(problems.join(QLatin1Char('\n')).toStdString());
    return true;
}

const MqttSettings &TAcquisition::Mqtt() const
{
    return publisher_->Settings();
}

void TAcquisition::EditMqtt(const MqttSettings &settings)
{
    publisher_->Edit(settings);
}

void TAcquisition::SetMqtt(const MqttSettings &settings)
{
    const QString topicBefore = Mqtt().topic;
    publisher_->Edit(settings);
    try {
        const bool was = publisher_->Publishing();
        // The old topic's states would mislead whoever still reads it.
        if (was && settings.topic != topicBefore) {
            for (int channel = 1; channel <= 5; ++channel)
                if (alarms_->Watched(channel))
                    publisher_->ClearAlarm(channel);
        }
        publisher_->Apply();
        // Under a new topic nobody has the states yet; a first connection
        // publishes them when the broker takes it (Connected).
        if (was && publisher_->Publishing() && settings.topic != topicBefore)
            PublishAlarmStates();
    } catch (...) {
        emit MqttChanged();
        throw;
    }
    emit MqttChanged();
}

void TAcquisition::SetWeb(const WebSettings &settings)
{
    web_->Edit(settings);
    web_->Apply();
    ShowWebStatus();
}

PortMap TAcquisition::Ports() const
{
    return chosenPorts_ ? *chosenPorts_ : ReadPortMap(configurationPath_);
}

std::vector<int> TAcquisition::RecordedChannels() const
{
    std::vector<int> channels;
    for (int ch = 1; ch <= 5; ++ch)
        if (settings_.RecordFlag(ch))
            channels.push_back(ch);
    return channels;
}

void TAcquisition::SetAutoReadingChannels(std::vector<int> channels)
{
    autoChannels_ = std::move(channels);
    DescribeBoard();
}

void TAcquisition::ReadOnlyAutomatically()
{
    automaticOnly_ = true;
    DescribeBoard();
}

bool TAcquisition::StartAutoReading(int intervalMs)
{
    if (!link_->Active())
        return false;
    autoReader_->Start(intervalMs);
    return true;
}

void TAcquisition::StopAutoReading()
{
    autoReader_->Stop();
}

void TAcquisition::SetAutoReadingInterval(int intervalMs)
{
    autoReader_->SetInterval(intervalMs);
}

bool TAcquisition::AutoReading() const
{
    return autoReader_->Running();
}

void TAcquisition::ClearHistory()
{
    history_.Clear();
    emit HistoryChanged();
}

void TAcquisition::ShowLine(const LineEvent &event)
{
    LineEvent shown = event;
    if (lineShown_)
        shown.state = ShownLineState(lineShown_->state, event.state);
    if (lineShown_ && lineShown_->state == shown.state && lineShown_->device == shown.device)
        return;
    lineShown_ = shown;
    emit LineShown(shown);
}

void TAcquisition::ClusterReceived(const QByteArray &cluster)
{
    std::optional<ShownReading> reading;
    try {
        reading = ShownReadingOf(cluster, settings_, shownTitles_, format_,
                                 clock_ ? clock_() : QDateTime::currentDateTime());
    } catch (const std::exception &) {
        // A reading that fails shows nothing; the next cluster is read as usual.
        return;
    }
    if (reading)
        emit ReadingShown(*reading);
}

// Readings of a channel whose record flag is ticked are kept.
void TAcquisition::Keep(const ShownReading &reading)
{
    if (!reading.recordFlag)
        return;
    history_.Add(reading.timeMs, reading.utcOffsetMinutes, reading.shown.reading, reading.title,
                 reading.shown.precision, reading.shown.ratio, reading.unit);
    emit HistoryChanged();
}

} // namespace varnix
