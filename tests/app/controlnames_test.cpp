/*
 * Looks up every control of the main and configuration pages by its form name. Each must match
 * exactly one widget of the listed class whose starting text equals the listed one. TextOf reads
 * that text from whichever widget kind it finds.
 */
#include "tests/app/windowfixture.h"

#include "app/spinedit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

namespace {

// One row of the table: a name that must match exactly one widget in the form.
struct NamedControl {
    const char *name;
    const char *className; // as QMetaObject::inherits takes it
    const char *text;      // caption or initial text; nullptr where there is none
};

// Every control of the two pages by its form name, as a reader of the form
// would look it up.
const NamedControl Controls[] = {
    {"PageControl1", "QTabWidget", nullptr},
    {"TabSheet1", "QWidget", nullptr},
    {"TabSheet3", "QWidget", nullptr},
    {"Panel1", "QFrame", nullptr},
    {"MaskEdit1", "QLineEdit", "0,000"},
    {"MaskEdit2", "QLineEdit", "0,000"},
    {"MaskEdit3", "QLineEdit", "0,000"},
    {"MaskEdit4", "QLineEdit", "0,000"},
    {"MaskEdit5", "QLineEdit", "0,000"},
    {"Label1", "QLabel", "Canal 1"},
    {"Label2", "QLabel", "Canal 2"},
    {"Label3", "QLabel", "Canal 3"},
    {"Label4", "QLabel", "Canal 4"},
    {"Label5", "QLabel", "Canal 5"},
    {"BitBtn3", "QPushButton", "&Fechar"},
    {"BitBtn2", "QPushButton", "Lê Canal 1"},
    {"BitBtn4", "QPushButton", "Lê Canal 2"},
    {"BitBtn5", "QPushButton", "Lê Canal 3"},
    {"BitBtn6", "QPushButton", "Lê Canal 4"},
    {"BitBtn8", "QPushButton", "Lê Canal 5"},
    {"StatusBar1", "QStatusBar", nullptr},
    {"Label6", "QLabel", "Título do Gráfico"},
    {"Edit2", "QLineEdit", "Placa de aquisição Varnix-S"},
    {"GroupBox1", "QGroupBox", "Comunicação"},
    {"Label7", "QLabel", "Porta"},
    {"ComboBox2", "QComboBox", "COM1"},
    {"GroupBox4", "QGroupBox", "Registro dos dados"},
    {"CheckBox6", "QCheckBox", "Canal 1"},
    {"CheckBox7", "QCheckBox", "Canal 2"},
    {"CheckBox8", "QCheckBox", "Canal 3"},
    {"CheckBox9", "QCheckBox", "Canal 4"},
    {"CheckBox10", "QCheckBox", "Canal 5"},
    {"Bevel3", "QFrame", nullptr},
    {"GroupBox2", "QGroupBox", "Visualização dos canais"},
    {"Bevel2", "QFrame", nullptr},
    {"BitBtn1", "QPushButton", "Salvar"},
    {"BitBtn7", "QPushButton", "Cancelar"},
    {"Label11", "QLabel", "Canal 1:"},
    {"Label12", "QLabel", "Canal 2:"},
    {"Label13", "QLabel", "Canal 3:"},
    {"Label14", "QLabel", "Canal 4:"},
    {"Label15", "QLabel", "Canal 5:"},
    {"Label16", "QLabel", "Título"},
    {"Label17", "QLabel", "Precisão(casas decimais)"},
    {"Label18", "QLabel", "Rel. volt/unid."},
    {"Label19", "QLabel", "Unidade"},
    {"Edit1", "QLineEdit", "Canal 1"},
    {"Edit5", "QLineEdit", "Canal 2"},
    {"Edit9", "QLineEdit", "Canal 3"},
    {"Edit13", "QLineEdit", "Canal 4"},
    {"Edit17", "QLineEdit", "Canal 5"},
    {"SpinEdit1", "TSpinEdit", "3"},
    {"SpinEdit2", "TSpinEdit", "3"},
    {"SpinEdit3", "TSpinEdit", "3"},
    {"SpinEdit4", "TSpinEdit", "3"},
    {"SpinEdit5", "TSpinEdit", "3"},
    {"Edit3", "QLineEdit", "1"},
    {"Edit7", "QLineEdit", "1"},
    {"Edit11", "QLineEdit", "1"},
    {"Edit15", "QLineEdit", "1"},
    {"Edit19", "QLineEdit", "1"},
    {"Edit4", "QLineEdit", "V"},
    {"Edit8", "QLineEdit", "V"},
    {"Edit12", "QLineEdit", "V"},
    {"Edit16", "QLineEdit", "V"},
    {"Edit20", "QLineEdit", "V"},
};

// Tries each widget kind in turn and returns the text of the first that matches, or an empty
// string for any other kind. QAbstractButton covers both the push buttons and the check boxes.
QString TextOf(QWidget *widget)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        return group->title();
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->currentText();
    if (auto *spin = qobject_cast<TSpinEdit *>(widget))
        return spin->text();
    return {};
}

TEST_F(WindowTest, EveryNamedControlIsFoundByItsName)
{
    // A file that names only the port: every other field shows its key's default.
    WriteSettings();
    form = std::make_unique<TFormPrincipal>(Path());
    // The top-level form must carry the name FormPrincipal.
    EXPECT_EQ(form->objectName(), "FormPrincipal");
    Configuration();
    for (const auto &control : Controls) {
        SCOPED_TRACE(control.name);
        const auto found = form->findChildren<QWidget *>(control.name);
        // Exactly one match, so both a missing name and a duplicated name fail here.
        ASSERT_EQ(found.size(), 1);
        // inherits() goes by meta-object class names, so TSpinEdit is checked the same way as the
        // Qt classes.
        EXPECT_TRUE(found[0]->inherits(control.className)) << found[0]->metaObject()->className();
        if (control.text != nullptr) {
            // The table's literals are UTF-8, which is why fromUtf8 is used for texts such as "Lê
            // Canal 1".
            EXPECT_EQ(TextOf(found[0]), QString::fromUtf8(control.text));
        }
    }
}

} // namespace
