#pragma once

// The page "Rede": where and how to publish the readings to an MQTT
// broker, the switch "Publicar", and the state of the link; below it, the
// web page (where it listens, its password, HTTPS) and its state. It shows
// the core's settings and states, and builds its controls from them when
// it is first shown.

#include "app/lazypage.h"
#include "config/mqttsettings.h"
#include "config/websettings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
namespace varnix {
class TAcquisition;
} // namespace varnix

class TNetworkPage : public TLazyPage {
    Q_OBJECT
public:
    explicit TNetworkPage(varnix::TAcquisition &core, QWidget *parent = nullptr);

    // What the controls say; the core's settings before they are built.
    varnix::MqttSettings Settings() const;
    varnix::WebSettings Web() const;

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
    QCheckBox *HomeAssistant = nullptr; // "Anunciar ao Home Assistant"
    QLabel *State = nullptr;
    QLabel *Waiting = nullptr;

    // The web page's own fields: "Porta", "Usuário" and "Senha" already
    // name the broker's.
    QCheckBox *WebActive = nullptr;     // "Servir a página web"
    QLineEdit *WebAddress = nullptr;    // "Endereço da página"
    QSpinBox *WebPort = nullptr;        // "Porta da página"
    QLineEdit *WebUser = nullptr;       // "Usuário da página"
    QLineEdit *WebPassword = nullptr;   // "Senha da página"
    QCheckBox *WebTls = nullptr;        // "HTTPS"
    QLineEdit *WebCertificate = nullptr; // "Certificado da página"
    QLineEdit *WebKey = nullptr;        // "Chave da página"
    QLabel *WebState = nullptr;

signals:
    // A field that the connection depends on was changed and left, or
    // "Publicar" or "Anunciar ao Home Assistant" was switched. A topic that cannot be published under is
    // refused when left, saying why under it: it is not in Settings() and
    // gives no SettingsEdited, and the topic taken before stays in force.
    void SettingsEdited();
    // A field of the web page was changed and left, or a box switched.
    void WebEdited();

protected:
    void Build() override;
    void ControlsReady() override;

private:
    // The controls take the core's settings, without SettingsEdited.
    void ShowSettings();
    void ShowState();
    void ShowWebState();
    QWidget *BuildWebForm();
    void TopicEdited();
    // Takes the topic when it can be published under, or shows why not.
    bool TakeTopic(const QString &topic);

    varnix::TAcquisition &core_;
    QString topicInForce_;
    bool showing_ = false;
};
