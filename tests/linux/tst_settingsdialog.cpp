// The settings window's layout in Qt, read from its real widgets as the default font draws
// them: no text cut, each label level with its field, the fields in one column, a frame per
// output.

#include "linux/settingsdialog.h"

#include "fakestartatlogin.h"
#include "memorysettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

namespace {

// What each visible label, check box and button needs against the room it has: one line per
// text that does not fit.
QStringList textsCut(const QWidget &window)
{
    QStringList cut;
    int measured = 0;
    const auto check = [&cut, &measured](const QWidget *widget, const QString &text, QSize needed) {
        if (!widget->isVisible() || text.isEmpty())
            return;
        ++measured;
        if (needed.width() > widget->width() || needed.height() > widget->height())
            cut << QStringLiteral("%1: needs %2x%3, has %4x%5")
                       .arg(text)
                       .arg(needed.width())
                       .arg(needed.height())
                       .arg(widget->width())
                       .arg(widget->height());
    };
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        QSize needed = label->minimumSizeHint();
        if (label->wordWrap())
            needed = {0, label->heightForWidth(label->width())};
        check(label, label->text(), needed);
    }
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>())
        check(button, button->text(), button->minimumSizeHint());
    if (measured < 20)
        cut << QStringLiteral("only %1 texts found").arg(measured);
    return cut;
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void noTextIsCutAndLabelsStandLevelWithTheirFields();
};

void TestSettingsDialog::noTextIsCutAndLabelsStandLevelWithTheirFields()
{
    NowPlaying playing;
    StartAtLoginRecord login;
    auto *dialog = new SettingsDialog(
        std::make_unique<SettingsForm>(loadSettings(MemorySettings()).values, SettingValues{},
                                       playing, std::make_unique<FakeStartAtLogin>(login),
                                       [](const SettingValues &) { return Controller::Applied{}; }),
        nullptr);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCoreApplication::processEvents();
    QStringList cut = textsCut(*dialog);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));

    // The longest faults shown too.
    const auto box = [dialog](const QString &name) {
        for (QCheckBox *box : dialog->findChildren<QCheckBox *>()) {
            if (box->accessibleName() == name)
                return box;
        }
        return static_cast<QCheckBox *>(nullptr);
    };
    QVERIFY(box(QStringLiteral("Discord")));
    box(QStringLiteral("Discord"))->setChecked(true);
    box(QStringLiteral("Cover file"))->setChecked(true);
    QLineEdit *id = nullptr;
    for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
        if (edit->accessibleName() == QStringLiteral("Application ID"))
            id = edit;
    }
    QVERIFY(id);
    id->setText(QStringLiteral("12ab"));
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    const auto faultShown = [dialog] {
        const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
            return label->isVisible() &&
                   label->text().startsWith(QStringLiteral("the application id is"));
        });
    };
    QTRY_VERIFY(faultShown());
    QCoreApplication::processEvents();
    cut = textsCut(*dialog);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));

    // Each label beside a field: its middle is the field's, and the fields start in one column.
    std::set<int> fieldColumn;
    int labels = 0;
    for (const QLabel *label : dialog->findChildren<QLabel *>()) {
        const QWidget *field = label->buddy();
        if (!field)
            continue;
        ++labels;
        const QRect labelRect(label->mapTo(dialog, QPoint()), label->size());
        const QRect fieldRect(field->mapTo(dialog, QPoint()), field->size());
        QVERIFY2(std::abs(labelRect.center().y() - fieldRect.center().y()) <= 2,
                 qPrintable(label->text()));
        if (label->text() != QStringLiteral("Port:"))
            fieldColumn.insert(fieldRect.left());
    }
    // One label a field, and the port's besides its address's; a box carries its own, and
    // stands in the fields' column too.
    int fields = 0;
    for (const SettingsForm::Group &group : SettingsForm::outputGroups()) {
        for (const Setting *field : group.fields) {
            if (field->kind != FieldKind::Check) {
                fields += field->kind == FieldKind::Address ? 2 : 1;
                continue;
            }
            const QString label =
                QString::fromUtf8(field->label.data(), qsizetype(field->label.size()));
            const QCheckBox *check = box(label);
            QVERIFY2(check, qPrintable(label));
            QCOMPARE(check->text(), check->accessibleName());
            fieldColumn.insert(check->mapTo(dialog, QPoint()).x());
        }
    }
    QCOMPARE(labels, fields);
    QCOMPARE(fieldColumn.size(), size_t(1));
    // A frame for each output, and one for the program's own.
    QCOMPARE(dialog->findChildren<QGroupBox *>().size(), 5);
    dialog->close();
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
