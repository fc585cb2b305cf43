#pragma once

#include "common/settingsform.h"

#include <QDialog>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// "Quillcast Settings" in Qt: a frame per output and one for the program, a widget per field of
// the form, which decides everything else. OK names each fault beside its field and stays open;
// once all is well the settings are stored and applied at once.
class SettingsDialog final : public QDialog
{
    Q_OBJECT

public:
    SettingsDialog(Controller &controller, QWidget *parent);
    SettingsDialog(std::unique_ptr<SettingsForm> form, QWidget *parent);

    void accept() override;

signals:
    // After each OK that applied the settings, whether the window then closes or not.
    void settingsApplied();

private:
    // The widgets of one row: those its kind has.
    struct Widgets
    {
        QCheckBox *toggle = nullptr;
        QLineEdit *edit = nullptr;
        QLineEdit *port = nullptr;
        QPushButton *browse = nullptr;
        QComboBox *choice = nullptr;
        QLabel *shown = nullptr;
        QLabel *fault = nullptr;
    };

    QWidget *makeGroup(const SettingsForm::Group &group);
    QWidget *makeProgramGroup();
    void addField(const Setting &setting, QGridLayout *layout);
    QWidget *makeInput(const Setting &setting, Widgets &widgets, QGridLayout *layout, int row);
    // Shows what the form says: what can be edited, the lines made from the fields, the faults.
    void showForm();

    std::unique_ptr<SettingsForm> m_form;
    std::map<std::string, Widgets, std::less<>> m_widgets;
    std::vector<QGridLayout *> m_grids; // an output's frame each
    std::vector<QLabel *> m_labels;     // those beside the fields
    QCheckBox *m_startAtLogin = nullptr;
    QLabel *m_loginNote = nullptr;
    QLabel *m_loginFault = nullptr;
};
