/*
 * Builds the settings window from the descriptions that SettingsForm gives, and keeps it in step
 * with that form, which holds the values being edited. An edit goes from its widget to the form,
 * and showForm carries enabled states, shown texts and faults back. The constructor must make the
 * groups first, since they fill the lists and login widgets that the column alignment and the
 * first showForm use. On OK the form decides whether settings were applied and whether the window
 * closes.
 */
#include "linux/settingsdialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qt(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// A line of the window's own, shown as it is: no markup, no line breaks of Qt's choosing,
// so that what it needs is what it gets.
QLabel *plainLabel(std::string_view text = {})
{
    auto *label = new QLabel(qt(text));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Starts hidden, so that a setting without a fault takes no room; showText brings it out.
QLabel *faultLabel()
{
    QLabel *label = plainLabel();
    label->setStyleSheet(QStringLiteral("color: rgb(%1, %2, %3)")
                             .arg(kFaultColour.red)
                             .arg(kFaultColour.green)
                             .arg(kFaultColour.blue));
    label->hide();
    return label;
}

// An empty text hides the label, so the rows below move up once a fault is gone.
void showText(QLabel *label, const std::string &text)
{
    label->setText(qt(text));
    label->setVisible(!text.empty());
}

} // namespace

SettingsDialog::SettingsDialog(Controller &controller, QWidget *parent)
    : SettingsDialog(SettingsForm::of(controller), parent)
{}

SettingsDialog::SettingsDialog(std::unique_ptr<SettingsForm> form, QWidget *parent)
    : QDialog(parent), m_form(std::move(form))
{
    setWindowTitle(QStringLiteral("Quillcast Settings"));
    // The dialog deletes itself when it closes, so it must be made with new, and whoever keeps a
    // pointer to it needs one that clears itself, such as a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    for (const SettingsForm::Group &group : SettingsForm::outputGroups())
        layout->addWidget(makeGroup(group));
    layout->addWidget(makeProgramGroup());
    // One column of labels across the frames, as wide as the widest.
    int labels = 0;
    // Each group has a grid of its own, which would otherwise size its label column alone. With
    // labels 40, 75 and 60 pixels wide, column 0 becomes at least 75 in every grid.
    for (const QLabel *label : m_labels)
        labels = std::max(labels, label->sizeHint().width());
    for (QGridLayout *grid : m_grids)
        grid->setColumnMinimumWidth(0, labels);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    layout->addWidget(buttons);
    showForm();
}

QWidget *SettingsDialog::makeGroup(const SettingsForm::Group &group)
{
    const Setting &toggle = *group.toggle;
    auto *box = new QGroupBox(qt(toggle.label));
    auto *layout = new QGridLayout(box);
    m_grids.push_back(layout);
    Widgets widgets;
    widgets.toggle = new QCheckBox(QStringLiteral("On"));
    widgets.toggle->setAccessibleName(qt(toggle.label));
    widgets.toggle->setChecked(m_form->checked(toggle.name));
    widgets.fault = faultLabel();
    // The grid has three columns: label, input, and the port or Browse button. The switch and its
    // fault span them all in rows 0 and 1, and the fields follow from row 2.
    layout->addWidget(widgets.toggle, 0, 0, 1, 3);
    layout->addWidget(widgets.fault, 1, 0, 1, 3);
    // Connected after setChecked above, so that setting the first state does not count as an edit.
    // The refresh is needed because whether other fields can be edited may depend on this switch.
    connect(widgets.toggle, &QCheckBox::toggled, this, [this, name = toggle.name](bool on) {
        m_form->setChecked(name, on);
        showForm();
    });
    m_widgets.emplace(toggle.name, widgets);
    for (const Setting *field : group.fields)
        addField(*field, layout);
    return box;
}

// The program's own switches, below the outputs.
QWidget *SettingsDialog::makeProgramGroup()
{
    auto *box = new QGroupBox(qt(kProductName));
    auto *layout = new QVBoxLayout(box);
    for (const Setting *setting : SettingsForm::programSwitches()) {
        Widgets widgets;
        widgets.toggle = new QCheckBox(qt(setting->label));
        widgets.toggle->setAccessibleName(qt(setting->label));
        widgets.toggle->setChecked(m_form->checked(setting->name));
        widgets.fault = faultLabel();
        // Unlike an output's switch, this one only tells the form; the faults and enabled states
        // on show stay until the next showForm.
        connect(widgets.toggle, &QCheckBox::toggled, this,
                [this, name = setting->name](bool on) { m_form->setChecked(name, on); });
        layout->addWidget(widgets.toggle);
        layout->addWidget(widgets.fault);
        m_widgets.emplace(setting->name, widgets);
    }
    m_startAtLogin = new QCheckBox(QStringLiteral("Start at login"));
    m_startAtLogin->setAccessibleName(QStringLiteral("Start at login"));
    m_startAtLogin->setChecked(m_form->startAtLogin());
    connect(m_startAtLogin, &QCheckBox::toggled, this,
            [this](bool on) { m_form->setStartAtLogin(on); });
    m_loginNote = plainLabel();
    m_loginFault = faultLabel();
    layout->addWidget(m_startAtLogin);
    layout->addWidget(m_loginNote);
    layout->addWidget(m_loginFault);
    return box;
}

// Makes the widget for column 1 and returns it for the caller to place, but puts a port or Browse
// button into column 2 of the row itself. What it makes is noted in widgets, where the pointers
// that a kind does not use stay null.
QWidget *SettingsDialog::makeInput(const Setting &setting, Widgets &widgets, QGridLayout *layout,
                                   int row)
{
    // The lambdas below keep this view and no copy of the characters, so the setting's name must
    // outlive the dialog.
    const std::string_view name = setting.name;
    if (setting.kind == FieldKind::Choice) {
        widgets.choice = new QComboBox;
        for (const SettingsForm::Choice &choice : m_form->choices(name))
            widgets.choice->addItem(qt(choice.shown), qt(choice.value));
        // Filling an empty box selects its first entry, so the connection comes only after the
        // form's value is selected; otherwise that first entry would overwrite it. A value that is
        // not among the choices gives index -1: the box shows nothing selected, and the form keeps
        // its text until the user picks one.
        widgets.choice->setCurrentIndex(widgets.choice->findData(qt(m_form->text(name))));
        connect(widgets.choice, &QComboBox::currentIndexChanged, this, [this, name, choice = widgets.choice] {
            m_form->setText(name, utf8(choice->currentData().toString()));
        });
        return widgets.choice;
    }
    widgets.edit = new QLineEdit(qt(m_form->text(name)));
    connect(widgets.edit, &QLineEdit::textChanged, this, [this, name](const QString &text) {
        m_form->setText(name, utf8(text));
        showForm();
    });
    if (setting.kind == FieldKind::Address) {
        widgets.port = new QLineEdit(qt(m_form->port(name)));
        widgets.port->setAccessibleName(QStringLiteral("Port"));
        widgets.port->setMaximumWidth(80);
        connect(widgets.port, &QLineEdit::textChanged, this, [this, name](const QString &text) {
            m_form->setPort(name, utf8(text));
            showForm();
        });
        auto *portLabel = plainLabel("Port:");
        portLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        portLabel->setBuddy(widgets.port);
        auto *pair = new QHBoxLayout;
        pair->addWidget(portLabel);
        pair->addWidget(widgets.port);
        layout->addLayout(pair, row, 2);
    } else if (setting.kind == FieldKind::Path) {
        widgets.browse = new QPushButton(QStringLiteral("Browse\u2026"));
        widgets.browse->setAccessibleName(qt(setting.label) + QStringLiteral(" Browse\u2026"));
        // A save dialog, since the file need not exist yet. Cancelling gives an empty name and
        // leaves the path alone; a chosen one goes through textChanged to the form, as if typed.
        connect(widgets.browse, &QPushButton::clicked, this, [this, edit = widgets.edit] {
            const QString chosen = QFileDialog::getSaveFileName(this, QString(), edit->text());
            if (!chosen.isEmpty())
                edit->setText(chosen);
        });
        layout->addWidget(widgets.browse, row, 2);
    }
    if (m_form->fromCommandLine(name)) {
        // The port is null unless the setting is an address.
        for (QLineEdit *edit : {widgets.edit, widgets.port}) {
            if (edit)
                edit->setToolTip(qt(kCommandLineNote));
        }
    }
    return widgets.edit;
}

void SettingsDialog::addField(const Setting &setting, QGridLayout *layout)
{
    Widgets widgets;
    // Read before makeInput, which may itself add to the row. After a group's switch and fault the
    // count is 2: a field with a hint and no other extras takes rows 2 to 4, and the next field
    // starts at 5.
    int row = layout->rowCount();
    QWidget *input = makeInput(setting, widgets, layout, row);
    input->setAccessibleName(qt(setting.label));
    QLabel *label = plainLabel(std::string(setting.label) + ":");
    label->setBuddy(input);
    m_labels.push_back(label);
    layout->addWidget(label, row, 0);
    layout->addWidget(input, row, 1);
    if (!setting.shows.label.empty()) {
        widgets.shown = plainLabel();
        widgets.shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *line = new QHBoxLayout;
        line->addWidget(widgets.shown, 1);
        if (setting.shows.copyAndOpen) {
            auto *copy = new QPushButton(QStringLiteral("Copy"));
            auto *open = new QPushButton(QStringLiteral("Open"));
            // The buttons read the label when clicked, so they use the text that showForm set
            // last, not the one from when they were made.
            QLabel *shown = widgets.shown;
            connect(copy, &QPushButton::clicked, this,
                    [shown] { QGuiApplication::clipboard()->setText(shown->text()); });
            connect(open, &QPushButton::clicked, this,
                    [shown] { QDesktopServices::openUrl(QUrl(shown->text())); });
            line->addWidget(copy);
            line->addWidget(open);
        }
        QLabel *shownLabel = plainLabel(std::string(setting.shows.label) + ":");
        m_labels.push_back(shownLabel);
        layout->addWidget(shownLabel, ++row, 0);
        layout->addLayout(line, row, 1, 1, 2);
    }
    if (!setting.hint.empty()) {
        QLabel *hint = plainLabel(setting.hint);
        if (!setting.link.name.empty()) {
            // The link on a line of its own, below the hint.
            hint->setTextFormat(Qt::RichText);
            // The label now reads its text as markup, so the hint and the link's name are escaped
            // to keep characters such as < and & as they are.
            hint->setText(qt(setting.hint).toHtmlEscaped() + QStringLiteral("<br><a href=\"") +
                          qt(setting.link.address) + QStringLiteral("\">") +
                          qt(setting.link.name).toHtmlEscaped() + QStringLiteral("</a>"));
            connect(hint, &QLabel::linkActivated, this,
                    [](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });
        }
        layout->addWidget(hint, ++row, 0, 1, 3);
    }
    if (const std::string note = m_form->commandLineNote(setting.name); !note.empty())
        layout->addWidget(plainLabel(note), ++row, 0, 1, 3);
    widgets.fault = faultLabel();
    // The fault has the field's last row, directly below what it is about.
    layout->addWidget(widgets.fault, ++row, 0, 1, 3);
    m_widgets.emplace(setting.name, widgets);
}

// Brings the widgets up to date with the form. It never writes to the input boxes, so it can run
// on every keystroke without moving the cursor or setting off textChanged again.
void SettingsDialog::showForm()
{
    for (const auto &[name, widgets] : m_widgets) {
        // The casts give the list one type; pointers are null where a setting has no such widget.
        for (QWidget *widget : {static_cast<QWidget *>(widgets.toggle),
                                static_cast<QWidget *>(widgets.edit),
                                static_cast<QWidget *>(widgets.port),
                                static_cast<QWidget *>(widgets.browse),
                                static_cast<QWidget *>(widgets.choice)}) {
            if (widget)
                widget->setEnabled(m_form->editable(name));
        }
        if (widgets.shown)
            widgets.shown->setText(qt(m_form->shown(name)));
        showText(widgets.fault, m_form->fault(name));
    }
    // Set without showText, so this label stays visible even when its text is empty.
    m_loginNote->setText(qt(m_form->startAtLoginNote()));
    showText(m_loginFault, m_form->startAtLoginFault());
}

// Takes the place of QDialog's own accept, which would close the window whatever the form says.
void SettingsDialog::accept()
{
    const SettingsForm::Outcome outcome = m_form->ok();
    // Comes after ok, so that faults found there show if the window stays open.
    showForm();
    // The warning waits for the user, and does not decide the rest: a store that failed may still
    // come with settings applied or a window that closes, as the outcome says.
    if (!outcome.storeFault.empty())
        QMessageBox::warning(this, windowTitle(), qt(outcome.storeFault));
    if (outcome.applied)
        emit settingsApplied();
    if (outcome.close)
        QDialog::accept();
}
