#pragma once

// The monitor's acquisition core for one board, with no window: the live
// settings, the link with its reconnecting and automatic reading, the turn
// from a received cluster to a shown reading, and the one fan-out of shown
// readings to the in-memory history, the file recording and the publisher.
// A front end (the window, a logger) shows what the signals report and edits
// the settings; a new consumer of readings connects to ReadingShown here.

#include "board/linestate.h"
#include "board/shownreading.h"
#include "config/configuration.h"
#include "config/mqttsettings.h"
#include "config/alarmsettings.h"
#include "core/alarmevent.h"
#include "config/portmap.h"
#include "core/boardsettings.h"
#include "record/readinghistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class TAutoReader;
class TLinkReconnect;
class TSerialPortNG;

namespace varnix {

class TAlarmWatch;
class TJobRunner;
class TReadingPublisher;
class TRecordingControl;

class TAcquisition : public QObject {
    Q_OBJECT
public:
    static constexpr int BaudRate = 19200;

    TAcquisition(const QString &configurationPath, NumberFormat format, QObject *parent = nullptr);
    // Waits for the link's worker, so for the closing "F" to leave.
    ~TAcquisition() override;

    const QString &ConfigurationPath() const { return configurationPath_; }
    const NumberFormat &Format() const { return format_; }

    // Reads the settings file (writing the first-start file when it is
    // absent, unless readOnly), then opens the port it names. Throws when
    // the file cannot be read or written; the port then stays closed.
    void Start(bool readOnly = false);
    // Stops the automatic reading and the reconnecting and closes the port
    // with "F"; returns at once.
    void Close();

    TBoardSettings &Settings() { return settings_; }
    const TBoardSettings &Settings() const { return settings_; }
    // The saved titles, as the readings are labelled with them.
    const std::array<QString, 5> &ShownTitles() const { return shownTitles_; }
    // Takes the saved titles from the file again; false when it is absent.
    bool ReloadShownTitles();
    QString PortText() const { return portText_; }

    void ReadChannel(int channel);

    // The settings (and our own sections) into the file, only when it
    // exists; a file changed by someone else since it was read is left alone
    // unless overwrite says to write over it. Throws when it cannot be written.
    SaveResult Save(bool overwrite);
    // The settings from the file again, all but the board title; false when
    // the file is absent.
    bool Reload();

    const MqttSettings &Mqtt() const { return mqtt_; }
    // The settings as the user types them, kept for the next save and
    // applied only by SetMqtt.
    void EditMqtt(const MqttSettings &settings) { mqtt_ = settings; }
    // Publishes, or stops, as the settings say. Throws when the publisher
    // cannot be loaded; "Publicar" is then cleared.
    void SetMqtt(const MqttSettings &settings);

    // The devices of the port names: as chosen for the next save, or as saved.
    PortMap Ports() const;
    void ChoosePorts(const PortMap &ports) { chosenPorts_ = ports; }

    // The channels whose record flag is ticked (or those chosen with
    // SetAutoReadingChannels), read every interval; false when the port is
    // not open.
    bool StartAutoReading(int intervalMs);
    // The channels the automatic reading reads instead of the ticked ones.
    void SetAutoReadingChannels(std::vector<int> channels) { autoChannels_ = std::move(channels); }
    void StopAutoReading();
    void SetAutoReadingInterval(int intervalMs);
    bool AutoReading() const;
    std::vector<int> RecordedChannels() const;

    // The clock readings are stamped with, the system's by default: tests
    // set one just before midnight where no clock can be faked for the
    // whole process (under the sanitizers).
    void SetClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

    const ReadingHistory &History() const { return history_; }
    void ClearHistory();

    TSerialPortNG &Link() { return *link_; }
    TLinkReconnect &Reconnect() { return *reconnect_; }
    TRecordingControl &Recording() { return *recording_; }
    TReadingPublisher &Publisher() { return *publisher_; }
    TAlarmWatch &Alarms() { return *alarms_; }
    const TAlarmWatch &Alarms() const { return *alarms_; }
    // New limits, kept by the next save.
    void SetAlarms(const AlarmSettings &settings);
    TJobRunner &Jobs() { return *jobs_; }
    const TJobRunner &Jobs() const { return *jobs_; }

signals:
    // Each reading, decoded with the live settings, before anything keeps it.
    void ReadingShown(const varnix::ShownReading &reading);
    // The history took a reading, or was cleared.
    void HistoryChanged();
    // What happened to the line (opened, failed and why, lost).
    void LineChanged(const varnix::LineEvent &event);
    // The settings were replaced from the file.
    void SettingsLoaded();
    // An alarm transition could not be kept in the file beside the
    // recording: the file and why.
    void AlarmFileFailed(const QString &message);
    void ShownTitlesChanged();
    void MqttChanged();

private:
    void ClusterReceived(const QByteArray &cluster);
    void Keep(const ShownReading &reading);
    void LoadAlarms();
    void AlarmTransition(const AlarmEvent &event);
    void PublishAlarmStates();
    void WriteOwnSections(class ::TIniFile &ini) const;

    QString configurationPath_;
    NumberFormat format_;
    TBoardSettings settings_;
    std::array<QString, 5> shownTitles_;
    QString portText_;
    MqttSettings mqtt_;
    // The settings file's bytes as this monitor last read or wrote them.
    std::optional<QByteArray> fileSeen_;
    std::optional<PortMap> chosenPorts_;
    bool alarmsSectionRead_ = false;
    std::optional<std::vector<int>> autoChannels_;
    std::function<QDateTime()> clock_;
    ReadingHistory history_;
    TSerialPortNG *link_;
    TLinkReconnect *reconnect_;
    TAutoReader *autoReader_;
    TRecordingControl *recording_;
    TReadingPublisher *publisher_;
    TJobRunner *jobs_;
    TAlarmWatch *alarms_;
};

} // namespace varnix
