#include "commandrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// tools/install-autostart writes the entry that a desktop session reads at login. Each test
// lets it name a stand-in for Quillcast that notes how it was started, and has GLib's launcher,
// the one GNOME's session uses, start the entry: the stand-in must run with "hide".
class TestAutostart : public QObject
{
    Q_OBJECT

private slots:
    void entryStartsTheProgramHidden_data();
    void entryStartsTheProgramHidden();
    void defaultsToTheInstalledProgramAndTheHomeConfig();
    void refusesPathsNoEntryCanName_data();
    void refusesPathsNoEntryCanName();
};

namespace {

const QString kInstallAutostart = QStringLiteral(QUILLCAST_SOURCE_DIR "/tools/install-autostart");

// A program at `path` that writes its arguments, its own path first, NUL-separated to `record`.
void writeRecorder(const QString &path, const QString &record)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile script(path);
    QVERIFY(script.open(QIODevice::WriteOnly));
    const QByteArray quotedRecord = "'" + record.toUtf8() + "'";
    script.write("#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" >" + quotedRecord + ".new\nmv " +
                 quotedRecord + ".new " + quotedRecord + "\n");
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
}

QProcessEnvironment configHome(const QString &path)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", path);
    return environment;
}

// Checks the entry as desktop-file-validate does, starts it, and compares the arguments that
// the started program received with the program's own path and "hide".
void verifyEntryStartsHidden(const QString &entry, const QString &program, const QString &record)
{
    const CommandResult check = runCommand(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(check.exitCode == 0 && check.out.isEmpty() && check.err.isEmpty(), check.report());
    const CommandResult start = runCommand(QStringLiteral("gio"), {"launch", entry});
    QVERIFY2(start.exitCode == 0, start.report());

    QFile recorded(record);
    QTRY_VERIFY_WITH_TIMEOUT(recorded.exists(), 20000);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    QByteArrayList arguments = recorded.readAll().split('\0');
    arguments.removeLast(); // what follows the last NUL
    QCOMPARE(arguments, QByteArrayList({program.toUtf8(), "hide"}));
}

} // namespace

void TestAutostart::entryStartsTheProgramHidden_data()
{
    QTest::addColumn<QString>("folder");

    QTest::newRow("a plain path") << QStringLiteral("bin");
    QTest::newRow("a blank in the path") << QStringLiteral("My Programs");
    QTest::newRow("double quotes in the path") << QStringLiteral("say \"hi\"");
    QTest::newRow("a dollar sign that must not expand") << QStringLiteral("$HOME");
    QTest::newRow("a backquote that must not run") << QStringLiteral("`id`");
    QTest::newRow("a backslash in the path") << QStringLiteral("back\\slash");
    QTest::newRow("an apostrophe in the path") << QStringLiteral("it's");
    QTest::newRow("shell operators in the path") << QStringLiteral("a;b&c|d>e");
    QTest::newRow("letters beyond ASCII in the path") << QStringLiteral("Müsik ♪");
}

void TestAutostart::entryStartsTheProgramHidden()
{
    QFETCH(QString, folder);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath(folder + "/quillcast");
    const QString record = root.filePath("arguments");
    writeRecorder(program, record);
    if (QTest::currentTestFailed())
        return;

    const CommandResult install =
        runCommand(kInstallAutostart, {program}, configHome(root.filePath("config")));
    QVERIFY2(install.exitCode == 0, install.report());

    verifyEntryStartsHidden(root.filePath("config/autostart/quillcast.desktop"), program, record);
}

void TestAutostart::defaultsToTheInstalledProgramAndTheHomeConfig()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath("bin/quillcast");
    const QString record = root.filePath("arguments");
    writeRecorder(program, record);
    if (QTest::currentTestFailed())
        return;

    // No program named and no XDG_CONFIG_HOME: the quillcast on PATH, under ~/.config.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("XDG_CONFIG_HOME");
    environment.insert("HOME", root.filePath("home"));
    environment.insert("PATH", root.filePath("bin") + ':' + environment.value("PATH"));
    const CommandResult install = runCommand(kInstallAutostart, {}, environment);
    QVERIFY2(install.exitCode == 0, install.report());

    verifyEntryStartsHidden(root.filePath("home/.config/autostart/quillcast.desktop"), program,
                            record);
}

void TestAutostart::refusesPathsNoEntryCanName_data()
{
    QTest::addColumn<QString>("folder");

    QTest::newRow("a percent sign, read differently by launchers") << QStringLiteral("100%");
    QTest::newRow("a line break, which cannot be quoted") << QStringLiteral("two\nlines");
}

void TestAutostart::refusesPathsNoEntryCanName()
{
    QFETCH(QString, folder);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath(folder + "/quillcast");
    writeRecorder(program, root.filePath("arguments"));
    if (QTest::currentTestFailed())
        return;

    const CommandResult install =
        runCommand(kInstallAutostart, {program}, configHome(root.filePath("config")));
    // The script's own refusal, not a script that could not run at all.
    QVERIFY2(install.exitCode == 1 && install.out.isEmpty(), install.report());
    QCOMPARE(install.err, "install-autostart: " + program.toUtf8() +
                              ": a path with % or control characters cannot be started from a "
                              "desktop entry reliably; put the program elsewhere\n");
    QVERIFY(!QFileInfo::exists(root.filePath("config/autostart/quillcast.desktop")));
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
