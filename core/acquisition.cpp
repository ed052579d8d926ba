#include "core/acquisition.h"

#include "board/autoreader.h"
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

namespace varnix {

namespace {

// The read command of each channel.
constexpr char ReadCommands[5] = {'k', 'l', 'm', 'n', 'o'};
constexpr char CloseCommand = 'F';

} // namespace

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
    autoReader_ = new TAutoReader([this] { return autoChannels_ ? *autoChannels_ : RecordedChannels(); }, [this](int channel) { ReadChannel(channel); },
                                  this);

    connect(this, &TAcquisition::ReadingShown, this, &TAcquisition::Keep);
    connect(this, &TAcquisition::ReadingShown, recording_, &TRecordingControl::Take);
    connect(this, &TAcquisition::ReadingShown, publisher_, &TReadingPublisher::Publish);
    connect(this, &TAcquisition::ReadingShown, alarms_, &TAlarmWatch::Judge);
    connect(alarms_, &TAlarmWatch::Transition, this, &TAcquisition::AlarmTransition);
}

TAcquisition::~TAcquisition()
{
    autoReader_->Stop();
    reconnect_->Stop();
    delete link_;
}

void TAcquisition::Start(bool readOnly)
{
    // Only an absent file is written, with the first-start values.
    if (!readOnly || ConfigurationFilePresent(configurationPath_))
        fileSeen_ = LoadConfiguration(configurationPath_, settings_);
    mqtt_ = ReadMqttSettings(configurationPath_, QSysInfo::machineHostName());
    LoadAlarms();
    emit SettingsLoaded();
    emit MqttChanged();
    portText_ = settings_.PortText();
    link_->SetCommPort(PortDevice(configurationPath_, portText_));
    link_->SetBaudRate(BaudRate);
    link_->SetActive(true);
}

void TAcquisition::Close()
{
    autoReader_->Stop();
    reconnect_->Stop();
    // The link sends it after a command the automatic reading may just have
    // handed over, instead of dropping it as a second pending write.
    link_->CloseWith(QByteArray(1, CloseCommand));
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
    link_->SendText(QByteArray(1, ReadCommands[channel - 1]));
}

void TAcquisition::WriteOwnSections(TIniFile &ini) const
{
    WriteMqttSettings(ini, configurationPath_, mqtt_, QSysInfo::machineHostName());
    if (recording_->SectionRead() || !recording_->Settings().file.isEmpty())
        WriteRecordingSettings(ini, recording_->Settings());
    if (chosenPorts_)
        WritePortMap(ini, *chosenPorts_);
    if (alarmsSectionRead_ || alarms_->Settings() != AlarmSettings{})
        WriteAlarmSettings(ini, alarms_->Settings());
}

SaveResult TAcquisition::Save(bool overwrite)
{
    const SaveResult result = SaveConfiguration(configurationPath_, settings_, fileSeen_, overwrite,
                                                [this](TIniFile &ini) { WriteOwnSections(ini); });
    if (result == SaveResult::Saved && alarms_->Settings() != AlarmSettings{})
        alarmsSectionRead_ = true;
    return result;
}

void TAcquisition::SetAlarms(const AlarmSettings &settings)
{
    alarms_->SetSettings(settings);
}

void TAcquisition::LoadAlarms()
{
    const SavedAlarms saved = ReadAlarmSettings(configurationPath_);
    alarmsSectionRead_ = saved.sectionRead;
    alarms_->SetSettings(saved.settings);
}

void TAcquisition::AlarmTransition(const AlarmEvent &event)
{
    const QString recording = recording_->EventsRecordingPath(event.timeMs, event.utcOffsetMinutes);
    if (!recording.isEmpty()) {
        if (const auto why = AppendAlarmRow(recording, recording_->Recording().Style(), format_.decimalSeparator, event))
            emit AlarmFileFailed(*why);
    }
    publisher_->PublishAlarm(event);
}

// What a subscriber who comes later sees, and what replaces the states a
// previous run left at the broker; a channel with no limits publishes none,
// so that a monitor without alarms publishes what it always did.
void TAcquisition::PublishAlarmStates()
{
    for (int channel = 1; channel <= 5; ++channel) {
        if (!alarms_->Watched(channel))
            continue;
        AlarmEvent state = alarms_->Current(channel);
        if (state.title.empty())
            state.title = shownTitles_[channel - 1].toStdString();
        publisher_->PublishAlarm(state);
    }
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
        publisher_->Apply(mqtt_);
        // Under a new topic nobody has the states yet.
        if (publisher_->Publishing() && (!was || mqtt_.topic != topicBefore))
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
