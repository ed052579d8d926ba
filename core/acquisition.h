#pragma once

// The monitor's acquisition core for one board, with no window: the live
// settings, the link with its reconnecting and automatic reading, the turn
// from a received cluster to a shown reading, and the session's consumers
// (SessionConsumer: the file recording, the publisher, the alarms, the web
// page), which it
// loads, applies, feeds and closes alike. A front end (the window, a logger)
// shows what the signals report and edits the settings; a new consumer is
// registered in the constructor.

#include "board/linestate.h"
#include "board/shownreading.h"
#include "config/configuration.h"
#include "board/alarmevent.h"
#include "config/alarmsettings.h"
#include "config/mqttsettings.h"
#include "config/websettings.h"
#include "config/portmap.h"
#include "core/boardsettings.h"
#include "core/sessionconsumer.h"
#include "record/readinghistory.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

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
class TWebService;

class TAcquisition : public QObject {
    Q_OBJECT
public:
    static constexpr int BaudRate = 19200;

    TAcquisition(const QString &configurationPath, NumberFormat format, QObject *parent = nullptr);
    // Waits for the link's worker, so for the closing "F" to leave.
    ~TAcquisition() override;

    const QString &ConfigurationPath() const { return configurationPath_; }
    const NumberFormat &Format() const { return format_; }

    struct SessionOptions {
        // Never writes the settings file, not even a first-start one.
        bool readOnly = false;
        // Records and publishes as the file says; off for a single reading.
        bool consumers = true;
    };
    // Starts the session the settings file asks for, in this order: reads
    // the file (writing the first-start file when it is absent, unless
    // readOnly) and every consumer's section, takes the saved titles, opens
    // the port it names, then applies each consumer in registration order:
    // the recording resumes, publishing starts, the limits judge. Throws
    // when the file cannot be read or written; the port then stays closed.
    // A value that cannot be used and a consumer that cannot start are named
    // in the messages returned, and the rest starts all the same. Connect the views (ReadingShown, the recording's and
    // publisher's signals) before: the core's own consumers are served
    // after them, and their first states are seen.
    QStringList Start(SessionOptions options);
    QStringList Start() { return Start(SessionOptions{}); }
    // Ends the session, in this order: the automatic reading and the
    // reconnecting stop, the closing "F" leaves after any pending command,
    // then each consumer closes in registration order: the recording is
    // synced and closed by its thread, and the broker is told "offline".
    // Destroying the core waits for the "F" and the file.
    void Close();

    TBoardSettings &Settings() { return settings_; }
    const TBoardSettings &Settings() const { return settings_; }
    // The saved titles, as the readings are labelled with them.
    const std::array<QString, 5> &ShownTitles() const { return shownTitles_; }
    // Takes the saved titles from the file again; false when it is absent.
    bool ReloadShownTitles();
    QString PortText() const { return portText_; }
    // Opens the port the settings name (and its device in [PORTAS]) when it
    // is not the one the link uses, as after a reload that changed it: the
    // board on the old one gets the closing "F" first. false when it stays.
    bool FollowPort();

    void ReadChannel(int channel);

    // The settings (and our own sections, with these alarm limits) into the
    // file, only when it exists; a file changed by someone else since it was
    // read is left alone unless overwrite says to write over it. The limits
    // take effect only when saved. Throws when it cannot be written.
    SaveResult Save(bool overwrite, const AlarmSettings &alarms);
    // The settings from the file again, all but the board title, each
    // consumer's section loaded and applied again; false when the file is
    // absent. Throws, once every consumer was applied, naming those that
    // could not start.
    bool Reload();

    const MqttSettings &Mqtt() const;
    // The settings as the user types them, kept for the next save and
    // applied only by SetMqtt.
    void EditMqtt(const MqttSettings &settings);
    // Publishes, or stops, as the settings say. Throws when the publisher
    // cannot be loaded; "Publicar" is then cleared.
    void SetMqtt(const MqttSettings &settings);

    // Serves, moves or stops the web page as the settings say; kept for the
    // next save. Throws when it cannot, saying why; the page is then off.
    void SetWeb(const WebSettings &settings);

    // The devices of the port names: as chosen for the next save, or as saved.
    PortMap Ports() const;
    void ChoosePorts(const PortMap &ports) { chosenPorts_ = ports; }

    // The channels whose record flag is ticked (or those chosen with
    // SetAutoReadingChannels), read every interval; false when the port is
    // not open.
    bool StartAutoReading(int intervalMs);
    // The channels the automatic reading reads instead of the ticked ones,
    // and the only ones the session reads: the others are not announced.
    void SetAutoReadingChannels(std::vector<int> channels);
    // Nobody reads a channel by hand (the logger): the channels the
    // automatic reading does not read are not announced either.
    void ReadOnlyAutomatically();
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
    TRecordingControl &Recording() { return *recording_; }
    TReadingPublisher &Publisher() { return *publisher_; }
    TWebService &Web() { return *web_; }
    TAlarmWatch &Alarms() { return *alarms_; }
    const TAlarmWatch &Alarms() const { return *alarms_; }
    // New limits, in force at once and kept by the next save.
    void SetAlarms(const AlarmSettings &settings);
    TJobRunner &Jobs() { return *jobs_; }
    const TJobRunner &Jobs() const { return *jobs_; }

signals:
    // Each reading, decoded with the live settings, before anything keeps it.
    void ReadingShown(const varnix::ShownReading &reading);
    // The history took a reading, or was cleared.
    void HistoryChanged();
    // What happened to the line (opened, failed and why, lost), each time
    // the link tries it.
    void LineChanged(const varnix::LineEvent &event);
    // The line's state as a person is told of it, once a change: a device
    // that stays missing while the link retries it every second is said
    // once. The event's state is the shown one (ShownLineState).
    void LineShown(const varnix::LineEvent &event);
    // The settings were replaced from the file.
    void SettingsLoaded();
    // An alarm transition could not be kept in the file beside the
    // recording: the file and why; once a cause, until a row is kept again.
    void AlarmFileFailed(const QString &message);
    void ShownTitlesChanged();
    void MqttChanged();

private:
    void ClusterReceived(const QByteArray &cluster);
    void ShowLine(const LineEvent &event);
    void ConnectConsumers();
    void Register(SessionConsumer *consumer) { consumers_.push_back(consumer); }
    QStringList LoadConsumers();
    void Feed(const ShownReading &reading);
    void Keep(const ShownReading &reading);
    void AlarmTransition(const AlarmEvent &event);
    void PublishAlarmStates();
    void PublishAlarmState(int channel);
    void FollowWatchedChannels();
    void DescribeBoard();
    void ShowWebStatus();
    void WriteOwnSections(class ::TIniFile &ini) const;

    QString configurationPath_;
    NumberFormat format_;
    TBoardSettings settings_;
    std::array<QString, 5> shownTitles_;
    QString portText_;
    // The settings file's bytes as this monitor last read or wrote them.
    std::optional<QByteArray> fileSeen_;
    std::optional<PortMap> chosenPorts_;
    std::optional<LineEvent> lineShown_;
    bool consumersConnected_ = false;
    std::array<bool, 5> watchedChannels_{};
    std::optional<std::vector<int>> autoChannels_;
    bool automaticOnly_ = false;
    std::function<QDateTime()> clock_;
    ReadingHistory history_;
    TSerialPortNG *link_;
    TLinkReconnect *reconnect_;
    TAutoReader *autoReader_;
    TRecordingControl *recording_;
    TReadingPublisher *publisher_;
    TJobRunner *jobs_;
    TAlarmWatch *alarms_;
    TWebService *web_;
    // In the order they are applied, fed and closed.
    std::vector<SessionConsumer *> consumers_;
};

} // namespace varnix
