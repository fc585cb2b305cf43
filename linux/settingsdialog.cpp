#include "linux/settingsdialog.h"

#include "common/nowplayingformat.h"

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

namespace {

QString qt(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QLabel *faultLabel()
{
    auto *label = new QLabel;
    label->setStyleSheet(QStringLiteral("color: #b00020"));
    label->setWordWrap(true);
    label->hide();
    return label;
}

} // namespace

SettingsDialog::SettingsDialog(Controller &controller, QWidget *parent)
    : QDialog(parent), m_controller(controller)
{
    setWindowTitle(QStringLiteral("Quillcast Settings"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    for (const Setting &setting : settingsTable()) {
        if (setting.kind == SettingKind::Switch)
            layout->addWidget(makeGroup(setting));
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    layout->addWidget(buttons);
    for (const auto &[name, field] : m_fields) {
        if (field.toggle)
            followSwitch(name);
    }
    updateOverlayPage();
    updatePreview();
}

QWidget *SettingsDialog::makeGroup(const Setting &switchSetting)
{
    auto *box = new QGroupBox(qt(switchSetting.label));
    auto *layout = new QGridLayout(box);
    const SettingValues &commandLine = m_controller.commandLineSettings();
    const SettingValues values = effectiveSettings(m_controller.storedSettings(), commandLine);

    Field toggle;
    toggle.toggle = new QCheckBox(QStringLiteral("On"));
    toggle.toggle->setAccessibleName(qt(switchSetting.label));
    toggle.toggle->setChecked(values.at(std::string(switchSetting.name)) == "true");
    toggle.fromCommandLine = commandLine.contains(switchSetting.name);
    toggle.toggle->setEnabled(!toggle.fromCommandLine);
    toggle.fault = faultLabel();
    layout->addWidget(toggle.toggle, 0, 0, 1, 3);
    layout->addWidget(toggle.fault, 1, 0, 1, 3);
    const std::string group(switchSetting.name);
    connect(toggle.toggle, &QCheckBox::toggled, this, [this, group] { followSwitch(group); });
    m_fields.emplace(group, toggle);

    for (const Setting &setting : settingsTable()) {
        if (setting.group == switchSetting.name && setting.kind != SettingKind::Switch)
            addField(setting, layout);
    }
    return box;
}

void SettingsDialog::addField(const Setting &setting, QGridLayout *layout)
{
    const SettingValues &commandLine = m_controller.commandLineSettings();
    const std::string name(setting.name);
    const std::string text = effectiveSettings(m_controller.storedSettings(), commandLine).at(name);
    Field field;
    field.fromCommandLine = commandLine.contains(setting.name);
    QWidget *input = nullptr;
    if (setting.kind == SettingKind::Choice) {
        // Empty is the rule of each kind; a value the list lacks (edited by hand) is shown too.
        field.choice = new QComboBox;
        field.choice->addItem(qt(kEmptyChoice), QString());
        for (const QString &word : qt(setting.choices).split(QLatin1Char('|')))
            field.choice->addItem(word, word);
        if (field.choice->findData(qt(text)) < 0)
            field.choice->addItem(qt(text), qt(text));
        field.choice->setCurrentIndex(field.choice->findData(qt(text)));
        input = field.choice;
    } else {
        field.edit = new QLineEdit(qt(text));
        input = field.edit;
    }
    input->setAccessibleName(qt(setting.label));
    field.fault = faultLabel();
    int row = layout->rowCount();
    auto *label = new QLabel(qt(setting.label) + QStringLiteral(":"));
    label->setBuddy(input);
    layout->addWidget(label, row, 0);
    layout->addWidget(input, row, 1);

    switch (setting.kind) {
    case SettingKind::Address: {
        const auto [address, port] = splitOverlayAddress(text);
        field.edit->setText(qt(address));
        field.port = new QLineEdit(qt(port));
        field.port->setAccessibleName(QStringLiteral("Port"));
        field.port->setMaximumWidth(80);
        auto *portLabel = new QLabel(QStringLiteral("Port:"));
        portLabel->setBuddy(field.port);
        auto *pair = new QHBoxLayout;
        pair->addWidget(portLabel);
        pair->addWidget(field.port);
        layout->addLayout(pair, row, 2);
        m_overlayPage = new QLabel;
        m_overlayPage->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *copy = new QPushButton(QStringLiteral("Copy"));
        auto *open = new QPushButton(QStringLiteral("Open"));
        connect(copy, &QPushButton::clicked, this,
                [this] { QGuiApplication::clipboard()->setText(m_overlayPage->text()); });
        connect(open, &QPushButton::clicked, this,
                [this] { QDesktopServices::openUrl(QUrl(m_overlayPage->text())); });
        auto *page = new QHBoxLayout;
        page->addWidget(m_overlayPage, 1);
        page->addWidget(copy);
        page->addWidget(open);
        ++row;
        layout->addWidget(new QLabel(QStringLiteral("Page:")), row, 0);
        layout->addLayout(page, row, 1, 1, 2);
        ++row;
        layout->addWidget(new QLabel(qt(kOverlayHint)), row, 0, 1, 3);
        for (QLineEdit *edit : {field.edit, field.port})
            connect(edit, &QLineEdit::textChanged, this, &SettingsDialog::updateOverlayPage);
        break;
    }
    case SettingKind::Digits: {
        ++row;
        auto *hint =
            new QLabel(qt(kDiscordHint) + QStringLiteral(" <a href=\"") + qt(kDiscordPortal) +
                       QStringLiteral("\">Discord Developer Portal</a>"));
        hint->setWordWrap(true);
        connect(hint, &QLabel::linkActivated, this,
                [this](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });
        layout->addWidget(hint, row, 0, 1, 3);
        break;
    }
    case SettingKind::Path: {
        auto *browse = new QPushButton(QStringLiteral("Browse\u2026"));
        browse->setAccessibleName(qt(setting.label) + QStringLiteral(" Browse\u2026"));
        field.browse = browse;
        QLineEdit *edit = field.edit;
        connect(browse, &QPushButton::clicked, this, [this, edit] {
            const QString chosen = QFileDialog::getSaveFileName(this, QString(), edit->text());
            if (!chosen.isEmpty())
                edit->setText(chosen);
        });
        layout->addWidget(browse, row, 2);
        break;
    }
    case SettingKind::Template: {
        ++row;
        layout->addWidget(
            new QLabel(QStringLiteral("Placeholders: ") + qt(NowPlayingFormat::kPlaceholders)), row,
            0, 1, 3);
        ++row;
        m_preview = new QLabel;
        m_preview->setTextFormat(Qt::PlainText);
        layout->addWidget(new QLabel(QStringLiteral("Preview:")), row, 0);
        layout->addWidget(m_preview, row, 1, 1, 2);
        connect(field.edit, &QLineEdit::textChanged, this, &SettingsDialog::updatePreview);
        break;
    }
    case SettingKind::Choice:
    case SettingKind::Switch:
        break;
    }
    if (field.fromCommandLine) {
        for (QLineEdit *edit : {field.edit, field.port}) {
            if (edit)
                edit->setToolTip(qt(kCommandLineNote));
        }
        ++row;
        layout->addWidget(new QLabel(QStringLiteral("(") + qt(setting.label) +
                                     QStringLiteral(": ") + qt(kCommandLineNote) +
                                     QStringLiteral(")")),
                          row, 0, 1, 3);
    }
    ++row;
    layout->addWidget(field.fault, row, 0, 1, 3);
    m_fields.emplace(name, field);
}

// Fields keep their values while their output is off, greyed.
void SettingsDialog::followSwitch(const std::string &group)
{
    const bool on = m_fields.at(group).toggle->isChecked();
    for (auto &[name, field] : m_fields) {
        if (field.toggle || findSetting(name)->group != group)
            continue;
        for (QWidget *widget :
             {static_cast<QWidget *>(field.edit), static_cast<QWidget *>(field.port),
              static_cast<QWidget *>(field.browse)}) {
            if (widget)
                widget->setEnabled(on && !field.fromCommandLine);
        }
    }
}

std::string SettingsDialog::textOf(const Setting &setting) const
{
    const Field &field = m_fields.at(std::string(setting.name));
    if (field.toggle)
        return field.toggle->isChecked() ? "true" : "false";
    if (field.port)
        return joinOverlayAddress(utf8(field.edit->text()), utf8(field.port->text()));
    if (field.choice)
        return utf8(field.choice->currentData().toString());
    return utf8(field.edit->text());
}

// What OK would store: the fields, but for those the command line set, which keep what is
// stored.
SettingValues SettingsDialog::typed() const
{
    SettingValues values = m_controller.storedSettings();
    for (const Setting &setting : settingsTable()) {
        if (!m_fields.at(std::string(setting.name)).fromCommandLine)
            values.insert_or_assign(std::string(setting.name), textOf(setting));
    }
    return values;
}

void SettingsDialog::showFault(const std::string &name, const QString &why)
{
    QLabel *label = m_fields.at(name).fault;
    label->setText(why);
    label->setVisible(!why.isEmpty());
}

void SettingsDialog::updateOverlayPage()
{
    const Setting &address = *findSetting("OverlayAddress");
    m_overlayPage->setText(qt(overlayPage(textOf(address))));
}

void SettingsDialog::updatePreview()
{
    auto format = NowPlayingFormat::read(utf8(m_fields.at("NowPlayingFormat").edit->text()));
    if (const auto *read = std::get_if<NowPlayingFormat>(&format))
        m_preview->setText(QString::fromStdString(read->render(m_controller.published())));
    else
        m_preview->setText(QString::fromStdString(std::get<std::string>(format)));
}

void SettingsDialog::accept()
{
    for (const auto &[name, field] : m_fields)
        showFault(name, {});
    const SettingValues values = typed();
    const auto faults = windowFaults(values, m_controller.commandLineSettings());
    for (const auto &[name, why] : faults)
        showFault(name, qt(why));
    if (!faults.empty())
        return;
    const Controller::Applied applied = m_controller.applySettings(values);
    if (!applied.kept) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("The settings are applied, but they could not be "
                                            "kept for the next start: ") +
                                 qt(applied.storeFault));
    }
    for (const auto &[group, why] : applied.failures)
        showFault(group, qt(why));
    if (applied.failures.empty())
        QDialog::accept();
}
