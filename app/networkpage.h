#pragma once

// The page "Rede": where and how to publish the readings to an MQTT
// broker, the switch "Publicar", and the state of the link. Like the
// configuration page, it holds its settings and state itself until it is
// first shown, and builds its controls from them then.

#include "app/lazypage.h"
#include "config/mqttsettings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TNetworkPage : public TLazyPage {
    Q_OBJECT
public:
    explicit TNetworkPage(QWidget *parent = nullptr);

    varnix::MqttSettings Settings() const;
    void SetSettings(const varnix::MqttSettings &settings);
    // Turns "Publicar" off without a SettingsEdited: publishing could not start.
    void StopPublishing();
    // The state text and the number of readings waiting for the broker.
    void ShowState(const QString &text, qulonglong waiting, qulonglong dropped);

    QLineEdit *Server = nullptr;     // "Servidor"
    QSpinBox *Port = nullptr;        // "Porta"
    QCheckBox *Tls = nullptr;        // "TLS"
    QLineEdit *CaFile = nullptr;     // "Certificado da autoridade"
    QPushButton *ChooseCa = nullptr;
    QLineEdit *User = nullptr;       // "Usuário"
    QLineEdit *Password = nullptr;   // "Senha"
    QLineEdit *Topic = nullptr;      // "Tópico"
    QLabel *TopicRefusal = nullptr;  // why the topic typed is not taken
    QCheckBox *Publish = nullptr;    // "Publicar"
    QLabel *State = nullptr;
    QLabel *Waiting = nullptr;

signals:
    // A field that the connection depends on was changed and left, or
    // "Publicar" was switched. A topic that cannot be published under is
    // refused when left, saying why under it: it is not in Settings() and
    // gives no SettingsEdited, and the topic taken before stays in force.
    void SettingsEdited();

protected:
    void Build() override;
    void ControlsReady() override;

private:
    void ShowHeldState();
    void TopicEdited();
    // Takes the topic when it can be published under, or shows why not.
    bool TakeTopic(const QString &topic);

    varnix::MqttSettings held_;
    QString topicInForce_;
    QString stateText_ = QStringLiteral("Desconectado");
    qulonglong waiting_ = 0;
    qulonglong dropped_ = 0;
};
