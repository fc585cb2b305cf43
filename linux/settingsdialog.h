#pragma once

#include "common/controller.h"

#include <QDialog>

#include <map>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QWidget;

// "Quillcast Settings": every output, a group each, built from the settings' table. OK checks
// what was typed, names each fault beside its field and stays open; once all is well it has the
// controller store the settings and apply them at once.
class SettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(Controller &controller, QWidget *parent);

    void accept() override;

private:
    struct Field
    {
        QLineEdit *edit = nullptr;
        QLineEdit *port = nullptr; // an address's second field
        class QPushButton *browse = nullptr;
        class QComboBox *choice = nullptr;
        QCheckBox *toggle = nullptr;
        QLabel *fault = nullptr;
        bool fromCommandLine = false;
    };

    QWidget *makeGroup(const Setting &switchSetting);
    void addField(const Setting &setting, class QGridLayout *layout);
    void followSwitch(const std::string &group);
    std::string textOf(const Setting &setting) const;
    SettingValues typed() const;
    void showFault(const std::string &name, const QString &why);
    void updateOverlayPage();
    void updatePreview();

    Controller &m_controller;
    std::map<std::string, Field, std::less<>> m_fields;
    QLabel *m_overlayPage = nullptr;
    QLabel *m_preview = nullptr;
};
