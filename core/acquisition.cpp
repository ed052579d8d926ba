#include "core/acquisition.h"

#include "board/autoreader.h"
#include "board/commands.h"
#include "board/linkreconnect.h"
#include "board/serialportng.h"
#include "config/inifile.h"
#include "config/recordingsettings.h"
#include "core/alarmrecording.h"
#include "core/alarmwatch.h"
#include "core/clusterreading.h"
#include "core/jobrunner.h"
#include "core/readingpublisher.h"
#include "core/recordingcontrol.h"
#include "record/filerecording.h"

#include <QDateTime>
#include <QSysInfo>

#include <functional>

namespace varnix {

TAcquisition::TAcquisition(const QString &configurationPath, NumberFormat format, QObject *parent)
    : QObject(parent)
    , configurationPath_(configurationPath)
    , format_(std::move(format))
    , mqtt_(DefaultMqttSettings(QSysInfo::machineHostName()))
    , link_(new TSerialPortNG(this))
    , reconnect_(new TLinkReconnect(*link_, this))
    , recording_(new TRecordingControl(format_, this))
    , publisher_(new TReadingPublisher(this))
    , jobs_(new TJobRunner(format_, this))
    , alarms_(new TAlarmWatch(this))
{
    for (int ch = 1; ch <= 5; ++ch)
        shownTitles_[ch - 1] = settings_.Title(ch);
    connect(link_, &TSerialPortNG::ClusterReceived, this, &TAcquisition::ClusterReceived);
    connect(link_, &TSerialPortNG::LineChanged, this, &TAcquisition::LineChanged);
    connect(link_, &TSerialPortNG::LineChanged, this, &TAcquisition::ShowLine);
    autoReader_ = new TAutoReader([this] { return autoChannels_ ? *autoChannels_ : RecordedChannels(); }, [this](int channel) { ReadChannel(channel); },
                                  this);

    connect(alarms_, &TAlarmWatch::Transition, this, &TAcquisition::AlarmTransition);
    connect(publisher_, &TReadingPublisher::Connected, this, &TAcquisition::PublishAlarmStates);
    connect(alarms_, &TAlarmWatch::StatesChanged, this, &TAcquisition::FollowWatchedChannels);
}

// After the front end's views, which it connected before starting: a signal
// serves its slots in the order they were connected, so each reading is on
// the display before the disk or the network can hold it up.
void TAcquisition::ConnectConsumers()
{
    if (consumersConnected_)
        return;
    consumersConnected_ = true;
    connect(this, &TAcquisition::ReadingShown, this, &TAcquisition::Keep);
    connect(this, &TAcquisition::ReadingShown, recording_, &TRecordingControl::Take);
    connect(this, &TAcquisition::ReadingShown, publisher_, &TReadingPublisher::Publish);
    connect(this, &TAcquisition::ReadingShown, alarms_, &TAlarmWatch::Judge);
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
    mqtt_ = ReadMqttSettings(configurationPath_, QSysInfo::machineHostName());
    LoadAlarms();
    emit SettingsLoaded();
    emit MqttChanged();
    // The readings carry the saved titles, as the window's labels show them.
    ReloadShownTitles();
    portText_ = settings_.PortText();
    link_->SetCommPort(PortDevice(configurationPath_, portText_));
    link_->SetBaudRate(BaudRate);
    link_->SetActive(true);

    QStringList problems;
    if (!options.consumers)
        return problems;
    const auto attempt = [&problems](const std::function<void()> &step) {
        try {
            step();
        } catch (const std::exception &error) {
            problems << QString::fromUtf8(error.what());
        }
    };
    attempt([this] { recording_->Resume(ReadRecordingSettings(configurationPath_)); });
    attempt([this] { SetMqtt(mqtt_); });
    return problems;
}

void TAcquisition::Close()
{
    autoReader_->Stop();
    reconnect_->Stop();
    // The link sends it after a command the automatic reading may just have
    // handed over, instead of dropping it as a second pending write.
    link_->CloseWith(QByteArray(1, CloseCommand));
    recording_->Close();
    publisher_->Close();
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

void TAcquisition::WriteOwnSections(TIniFile &ini, const AlarmSettings &alarms) const
{
    WriteMqttSettings(ini, configurationPath_, mqtt_, QSysInfo::machineHostName());
    if (recording_->SectionRead() || !recording_->Settings().file.isEmpty())
        WriteRecordingSettings(ini, recording_->Settings());
    if (chosenPorts_)
        WritePortMap(ini, *chosenPorts_);
    if (alarmsSectionRead_ || alarms != AlarmSettings{})
        WriteAlarmSettings(ini, alarms);
}

SaveResult TAcquisition::Save(bool overwrite, const AlarmSettings &alarms)
{
    const SaveResult result = SaveConfiguration(configurationPath_, settings_, fileSeen_, overwrite,
                                                [&](TIniFile &ini) { WriteOwnSections(ini, alarms); });
    // Limits take effect with the file that keeps them, or not at all.
    if (result != SaveResult::Saved)
        return result;
    if (alarms != AlarmSettings{})
        alarmsSectionRead_ = true;
    alarmProblems_.clear();
    unusableAlarms_ = {};
    SetAlarms(alarms);
    return result;
}

void TAcquisition::SetAlarms(const AlarmSettings &settings)
{
    alarms_->SetSettings(settings);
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
}

void TAcquisition::LoadAlarms()
{
    const SavedAlarms saved = ReadAlarmSettings(configurationPath_);
    alarmsSectionRead_ = saved.sectionRead;
    alarmProblems_ = saved.problems;
    unusableAlarms_ = saved.unusable;
    alarms_->SetSettings(saved.settings);
    FollowWatchedChannels();
}

void TAcquisition::AlarmTransition(const AlarmEvent &event)
{
    const QString recording = recording_->EventsRecordingPath(event.timeMs, event.utcOffsetMinutes);
    if (!recording.isEmpty()) {
        // Said once a cause: an events file that stays unusable while a
        // value keeps crossing its limit is one fault, not one per crossing.
        if (const auto why = AppendAlarmRow(recording, recording_->Recording().Style(), format_.decimalSeparator, event)) {
            if (alarmFileFault_ != *why)
                emit AlarmFileFailed(*why);
            alarmFileFault_ = *why;
        } else {
            alarmFileFault_.clear();
        }
    }
    publisher_->PublishAlarm(event);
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
    LoadAlarms();
    emit SettingsLoaded();
    SetMqtt(ReadMqttSettings(configurationPath_, QSysInfo::machineHostName()));
    return true;
}

void TAcquisition::SetMqtt(const MqttSettings &settings)
{
    const QString topicBefore = mqtt_.topic;
    mqtt_ = settings;
    try {
        const bool was = publisher_->Publishing();
        // The old topic's states would mislead whoever still reads it.
        if (was && mqtt_.topic != topicBefore) {
            for (int channel = 1; channel <= 5; ++channel)
                if (alarms_->Watched(channel))
                    publisher_->ClearAlarm(channel);
        }
        publisher_->Apply(mqtt_);
        // Under a new topic nobody has the states yet; a first connection
        // publishes them when the broker takes it (Connected).
        if (was && publisher_->Publishing() && mqtt_.topic != topicBefore)
            PublishAlarmStates();
    } catch (...) {
        mqtt_.active = false;
        emit MqttChanged();
        throw;
    }
    emit MqttChanged();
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
