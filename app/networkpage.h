#pragma once

// The page "Rede": where and how to publish the readings to an MQTT
// broker, the switch "Publicar", and the state of the link.

#include "config/mqttsettings.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TNetworkPage : public QWidget {
    Q_OBJECT
public:
    explicit TNetworkPage(QWidget *parent = nullptr);

    varnix::MqttSettings Settings() const;
    void SetSettings(const varnix::MqttSettings &settings);
    // The state text and the number of readings waiting for the broker.
    void ShowState(const QString &text, qulonglong waiting, qulonglong dropped);

    QLineEdit *Server;     // "Servidor"
    QSpinBox *Port;        // "Porta"
    QCheckBox *Tls;        // "TLS"
    QLineEdit *CaFile;     // "Certificado da autoridade"
    QPushButton *ChooseCa;
    QLineEdit *User;       // "Usuário"
    QLineEdit *Password;   // "Senha"
    QLineEdit *Topic;      // "Tópico"
    QCheckBox *Publish;    // "Publicar"
    QLabel *State;
    QLabel *Waiting;

signals:
    // A field that the connection depends on was changed and left, or
    // "Publicar" was switched.
    void SettingsEdited();
};
