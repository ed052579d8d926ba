/*
 * Builds and runs the "Rede" page. On its first showing, Build lays out the broker form and the
 * web form inside a scroll area, and ControlsReady then fills them from the core and wires them.
 * Every text change or box switch sends the whole set of settings, read back from the controls, to
 * the core through EditMqtt or Web().Edit. This is skipped while ShowSettings is filling the
 * controls, which it marks with showing_. Leaving a field or switching a box also emits
 * SettingsEdited or WebEdited. The state labels follow the publisher's and the web service's
 * signals.
 */
#include "app/networkpage.h"

#include "config/inifile.h"
#include "config/mqtttopic.h"
#include "core/acquisition.h"
#include "core/readingpublisher.h"
#include "core/webservice.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>

#include <algorithm>

TNetworkPage::TNetworkPage(varnix::TAcquisition &core, QWidget *parent)
    : TLazyPage(parent)
    , core_(core)
{
    setObjectName(QStringLiteral("NetworkPage"));
}

void TNetworkPage::ControlsReady()
{
    // The fill runs before any edit connection exists, so showing the core's values sends nothing
    // back to it.
    ShowSettings();
    ShowState();
    // A later change in the core refills both forms: ShowSettings also writes the web fields.
    connect(&core_, &varnix::TAcquisition::MqttChanged, this, &TNetworkPage::ShowSettings);
    // showing_ is needed because ShowSettings blocks only the check boxes. Each setText on a line
    // edit still emits textChanged, and without the guard a half-filled set of settings would
    // reach the core, with the old values in the fields not yet written.
    const auto edit = [this] {
        if (!showing_)
            core_.EditMqtt(Settings());
    };
    for (QLineEdit *field : {Server, CaFile, User, Password, Topic})
        connect(field, &QLineEdit::textChanged, this, edit);
    // valueChanged fires on every step or keystroke, not only when the field is left, so the core
    // follows the spin box live.
    connect(Port, &QSpinBox::valueChanged, this, edit);
    connect(Tls, &QCheckBox::toggled, this, edit);
    connect(Publish, &QCheckBox::toggled, this, edit);
    connect(HomeAssistant, &QCheckBox::toggled, this, edit);
    connect(&core_.Publisher(), &varnix::TReadingPublisher::StatusChanged, this, &TNetworkPage::ShowState);

    ShowWebState();
    // Same scheme as the broker. Here the core's web service takes the settings read back by
    // Web().
    const auto editWeb = [this] {
        if (!showing_)
            core_.Web().Edit(Web());
    };
    for (QLineEdit *field : {WebAddress, WebUser, WebPassword, WebCertificate, WebKey})
        connect(field, &QLineEdit::textChanged, this, editWeb);
    connect(WebPort, &QSpinBox::valueChanged, this, editWeb);
    connect(WebActive, &QCheckBox::toggled, this, editWeb);
    connect(WebTls, &QCheckBox::toggled, this, editWeb);
    connect(&core_.Web(), &varnix::TWebService::StatusChanged, this, &TNetworkPage::ShowWebState);
    // Both signals only refresh the state text; the fields are left as they are.
    connect(&core_.Web(), &varnix::TWebService::Unprotected, this, &TNetworkPage::ShowWebState);
}

void TNetworkPage::Build()
{
    // Broker and web page together are taller than the window: the page scrolls.
    auto *inner = new QWidget;
    // The inner widget has no parent until setWidget hands it to the scroll area, which then owns
    // it.
    auto *column = new QVBoxLayout(inner);
    auto *broker = new QGroupBox(QStringLiteral("Broker MQTT"), inner);
    auto *form = new QFormLayout(broker);
    column->addWidget(broker);
    column->addWidget(BuildWebForm());
    column->addStretch();
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(inner);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // The controls are made with the page as parent; addRow below moves them into the group box.
    Server = new QLineEdit(this);
    Server->setObjectName(QStringLiteral("Servidor"));
    Port = new QSpinBox(this);
    Port->setObjectName(QStringLiteral("Porta"));
    // 0 is left out, so the spin box can only hold a port that can be connected to.
    Port->setRange(1, 65535);
    Port->setValue(varnix::MqttPort);
    Tls = new QCheckBox(QStringLiteral("TLS"), this);
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(Port);
    portRow->addWidget(Tls);
    portRow->addStretch();

    CaFile = new QLineEdit(this);
    CaFile->setObjectName(QStringLiteral("CA"));
    ChooseCa = new QPushButton(QStringLiteral("…"), this);
    ChooseCa->setFixedWidth(28);
    auto *caRow = new QHBoxLayout;
    caRow->addWidget(CaFile);
    caRow->addWidget(ChooseCa);

    User = new QLineEdit(this);
    User->setObjectName(QStringLiteral("Usuário"));
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Senha"));
    Password->setEchoMode(QLineEdit::Password);
    Topic = new QLineEdit(this);
    Topic->setObjectName(QStringLiteral("Tópico"));
    // No longer than the settings file gives back.
    Topic->setMaxLength(TIniFile::MaxValueLength);
    TopicRefusal = new QLabel(this);
    TopicRefusal->setObjectName(QStringLiteral("TópicoRecusado"));
    TopicRefusal->setTextFormat(Qt::PlainText);
    TopicRefusal->setWordWrap(true);
    TopicRefusal->hide();
    Publish = new QCheckBox(QStringLiteral("Publicar"), this);
    HomeAssistant = new QCheckBox(QStringLiteral("Anunciar ao Home Assistant"), this);
    HomeAssistant->setObjectName(QStringLiteral("HomeAssistant"));
    HomeAssistant->setToolTip(QStringLiteral("Cada canal com título aparece no Home Assistant como um sensor desta placa"));
    State = new QLabel(QStringLiteral("Desconectado"), this);
    State->setTextFormat(Qt::PlainText);
    Waiting = new QLabel(this);
    Waiting->setTextFormat(Qt::PlainText);

    form->addRow(QStringLiteral("Servidor"), Server);
    form->addRow(QStringLiteral("Porta"), portRow);
    form->addRow(QStringLiteral("Certificado da autoridade"), caRow);
    form->addRow(QStringLiteral("Usuário"), User);
    form->addRow(QStringLiteral("Senha"), Password);
    form->addRow(QStringLiteral("Tópico"), Topic);
    form->addRow(QString(), TopicRefusal);
    form->addRow(QString(), Publish);
    form->addRow(QString(), HomeAssistant);
    form->addRow(QStringLiteral("Estado"), State);
    form->addRow(QString(), Waiting);

    // The usual port follows the TLS box unless the user chose another.
    connect(Tls, &QCheckBox::toggled, this, [this](bool on) {
        if (Port->value() == (on ? varnix::MqttPort : varnix::MqttTlsPort))
            Port->setValue(on ? varnix::MqttTlsPort : varnix::MqttPort);
        CaFile->setEnabled(on);
        ChooseCa->setEnabled(on);
        emit SettingsEdited();
    });
    // TLS starts unchecked, so the certificate row starts disabled with it.
    CaFile->setEnabled(false);
    ChooseCa->setEnabled(false);
    connect(ChooseCa, &QPushButton::clicked, this, [this] {
        // The dialog opens at the path already typed. An empty result means it was cancelled, and
        // nothing changes.
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Certificado da autoridade"), CaFile->text(),
                                                          QStringLiteral("Certificados (*.crt *.pem);;Todos (*)"));
        if (!file.isEmpty()) {
            CaFile->setText(file);
            emit SettingsEdited();
        }
    });
    for (QLineEdit *edit : {Server, CaFile, User, Password})
        connect(edit, &QLineEdit::editingFinished, this, &TNetworkPage::SettingsEdited);
    // The topic is left through TopicEdited, so a refused topic emits no SettingsEdited.
    connect(Topic, &QLineEdit::editingFinished, this, &TNetworkPage::TopicEdited);
    connect(Port, &QSpinBox::editingFinished, this, &TNetworkPage::SettingsEdited);
    connect(Publish, &QCheckBox::toggled, this, &TNetworkPage::SettingsEdited);
    connect(HomeAssistant, &QCheckBox::toggled, this, &TNetworkPage::SettingsEdited);
}

varnix::MqttSettings TNetworkPage::Settings() const
{
    // Before the first showing there are no controls, so the core's own values are given back
    // unchanged.
    if (!Built())
        return core_.Mqtt();
    varnix::MqttSettings settings;
    settings.server = Server->text().trimmed();
    settings.port = Port->value();
    settings.tls = Tls->isChecked();
    settings.caFile = CaFile->text();
    settings.user = User->text();
    settings.password = Password->text();
    const QString topic = Topic->text().trimmed();
    // Since textChanged calls this on each keystroke, a topic that is refused while being typed is
    // replaced by the last one taken. The core never receives a topic that MqttTopicRefusal
    // objects to.
    settings.topic = varnix::MqttTopicRefusal(topic).isEmpty() ? topic : topicInForce_;
    settings.active = Publish->isChecked();
    settings.homeAssistant = HomeAssistant->isChecked();
    return settings;
}

void TNetworkPage::ShowSettings()
{
    const varnix::MqttSettings settings = core_.Mqtt();
    // The blockers keep the TLS handler and the SettingsEdited and WebEdited emissions quiet while
    // the check boxes are set.
    showing_ = true;
    const QSignalBlocker blockTls(Tls);
    const QSignalBlocker blockPublish(Publish);
    const QSignalBlocker blockHomeAssistant(HomeAssistant);
    Server->setText(settings.server);
    Tls->setChecked(settings.tls);
    // The TLS handler that normally enables the certificate row is blocked here, so this code does
    // it instead.
    CaFile->setEnabled(settings.tls);
    ChooseCa->setEnabled(settings.tls);
    Port->setValue(settings.port);
    CaFile->setText(settings.caFile);
    User->setText(settings.user);
    Password->setText(settings.password);
    Topic->setText(settings.topic);
    // A stored topic that is refused leaves topicInForce_ as it was and shows the reason under the
    // field.
    TakeTopic(settings.topic.trimmed());
    Publish->setChecked(settings.active);
    HomeAssistant->setChecked(settings.homeAssistant);

    const varnix::WebSettings web = core_.Web().Settings();
    const QSignalBlocker blockWebActive(WebActive);
    const QSignalBlocker blockWebTls(WebTls);
    WebActive->setChecked(web.active);
    WebAddress->setText(web.address);
    WebPort->setValue(web.port);
    WebUser->setText(web.user);
    WebPassword->setText(web.password);
    WebTls->setChecked(web.tls);
    WebCertificate->setText(web.certificate);
    WebKey->setText(web.key);
    // The blockers are released only when the method returns, just after this line.
    showing_ = false;
}

void TNetworkPage::TopicEdited()
{
    // Only a topic that is taken emits SettingsEdited. A refused one stays in the field, with its
    // reason shown.
    if (TakeTopic(Topic->text().trimmed()))
        emit SettingsEdited();
}

bool TNetworkPage::TakeTopic(const QString &topic)
{
    // An empty refusal means the topic can be published under. It then becomes topicInForce_, and
    // the refusal label is cleared and hidden.
    const QString refusal = varnix::MqttTopicRefusal(topic);
    if (refusal.isEmpty())
        topicInForce_ = topic;
    TopicRefusal->setText(refusal);
    TopicRefusal->setVisible(!refusal.isEmpty());
    return refusal.isEmpty();
}

void TNetworkPage::ShowState()
{
    const varnix::PublisherStatus status = core_.Publisher().Status();
    State->setText(QString::fromStdString(status.text));
    // The dropped count appears only once there have been drops. For example, waiting 3 and
    // dropped 0 shows just "Leituras aguardando: 3".
    QString line = QStringLiteral("Leituras aguardando: %1").arg(status.waiting);
    if (status.dropped > 0)
        line += QStringLiteral(" (descartadas: %1)").arg(status.dropped);
    Waiting->setText(line);
}

QWidget *TNetworkPage::BuildWebForm()
{
    // The group box has no parent here; Build's column layout gives it one.
    auto *box = new QGroupBox(QStringLiteral("Página web"));
    auto *form = new QFormLayout(box);
    WebActive = new QCheckBox(QStringLiteral("Servir a página web"), box);
    WebActive->setObjectName(QStringLiteral("WebAtiva"));
    WebActive->setToolTip(QStringLiteral("As leituras ao vivo num navegador, /metrics para o Prometheus e /api/leituras"));
    WebAddress = new QLineEdit(box);
    WebAddress->setObjectName(QStringLiteral("WebEndereço"));
    // The placeholder shows the address used when the field is left empty.
    WebAddress->setPlaceholderText(varnix::WebLoopback);
    WebAddress->setToolTip(QStringLiteral("Vazio: só este computador vê a página. 0.0.0.0: toda a rede."));
    WebPort = new QSpinBox(box);
    WebPort->setObjectName(QStringLiteral("WebPorta"));
    WebPort->setRange(1, 65535);
    WebPort->setValue(varnix::WebPort);
    WebTls = new QCheckBox(QStringLiteral("HTTPS"), box);
    WebTls->setObjectName(QStringLiteral("WebTLS"));
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(WebPort);
    portRow->addWidget(WebTls);
    portRow->addStretch();
    WebUser = new QLineEdit(box);
    WebUser->setObjectName(QStringLiteral("WebUsuário"));
    WebUser->setPlaceholderText(QStringLiteral("qualquer um"));
    WebPassword = new QLineEdit(box);
    WebPassword->setObjectName(QStringLiteral("WebSenha"));
    WebPassword->setEchoMode(QLineEdit::Password);
    WebCertificate = new QLineEdit(box);
    WebCertificate->setObjectName(QStringLiteral("WebCertificado"));
    WebKey = new QLineEdit(box);
    WebKey->setObjectName(QStringLiteral("WebChave"));
    WebState = new QLabel(QStringLiteral("Página web desligada"), box);
    WebState->setObjectName(QStringLiteral("WebEstado"));
    WebState->setTextFormat(Qt::PlainText);
    WebState->setWordWrap(true);

    form->addRow(QString(), WebActive);
    form->addRow(QStringLiteral("Endereço da página"), WebAddress);
    form->addRow(QStringLiteral("Porta da página"), portRow);
    form->addRow(QStringLiteral("Usuário da página"), WebUser);
    form->addRow(QStringLiteral("Senha da página"), WebPassword);
    form->addRow(QStringLiteral("Certificado da página"), WebCertificate);
    form->addRow(QStringLiteral("Chave da página"), WebKey);
    form->addRow(QStringLiteral("Estado da página"), WebState);

    for (QLineEdit *edit : {WebAddress, WebUser, WebPassword, WebCertificate, WebKey})
        connect(edit, &QLineEdit::editingFinished, this, &TNetworkPage::WebEdited);
    connect(WebPort, &QSpinBox::editingFinished, this, &TNetworkPage::WebEdited);
    connect(WebActive, &QCheckBox::toggled, this, &TNetworkPage::WebEdited);
    connect(WebTls, &QCheckBox::toggled, this, &TNetworkPage::WebEdited);
    return box;
}

varnix::WebSettings TNetworkPage::Web() const
{
    // Before the first showing, the web service's own settings are returned as they are.
    if (!Built())
        return core_.Web().Settings();
    varnix::WebSettings settings;
    settings.active = WebActive->isChecked();
    // Address, certificate and key are trimmed. User and password are taken exactly as typed.
    settings.address = WebAddress->text().trimmed();
    settings.port = WebPort->value();
    settings.user = WebUser->text();
    settings.password = WebPassword->text();
    settings.tls = WebTls->isChecked();
    settings.certificate = WebCertificate->text().trimmed();
    settings.key = WebKey->text().trimmed();
    return settings;
}

void TNetworkPage::ShowWebState()
{
    // The text comes whole from the web service; the page adds nothing to it.
    WebState->setText(core_.Web().Text());
}
