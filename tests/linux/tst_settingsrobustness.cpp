// The settings file is the user's and may be damaged, locked or shared by two running copies:
// loading must still give the defaults or the stored values, saving must never crash or leave
// a half-written file.
//
// Some rows need file permissions to hold, which they do not for root: the test then runs its
// loads and saves as the user "nobody", in a child process of this same program.

#include "linux/settingsstore.h"
#include "settingstexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr uid_t kNobody = 65534;
const QByteArray kStored = "[General]\nHost=xbmc.lan\nPort=8080\n";

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

QSettingsStore storeAt(const QString &file)
{
    return QSettingsStore(file, QSettings::IniFormat);
}

// The child's side: `--load FILE` prints host and port; `--save FILE NAME ROUNDS` saves
// NAME-1/1, NAME-2/2 and so on. An error from the store is printed and ends with status 2.
int runChild(const QStringList &args)
{
    const QSettingsStore store = storeAt(args.value(2));
    try {
        if (args.value(1) == "--load") {
            std::printf("%s\n%s\n", qPrintable(readText(store, "Host", "localhost")),
                        qPrintable(readText(store, "Port", "80")));
        } else {
            const int rounds = args.value(4).toInt();
            for (int round = 1; round <= rounds; ++round) {
                const QString number = QString::number(round);
                writeTexts(store, {{"Host", args.value(3) + '-' + number}, {"Port", number}});
            }
        }
    } catch (const SettingsStoreError &error) {
        std::printf("%s\n", error.what());
        return 2;
    }
    return 0;
}

// Runs this program as a child in the given mode; as "nobody" when we are root, so that
// permissions hold.
QProcess *startChild(const QStringList &arguments, QObject *parent)
{
    auto *child = new QProcess(parent);
    const QString self = QCoreApplication::applicationFilePath();
    if (runningAsRoot()) {
        child->start("setpriv",
                     QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", self} +
                         arguments);
    } else {
        child->start(self, arguments);
    }
    return child;
}

struct ChildResult
{
    int exitCode = -1;
    QByteArray output;
};

ChildResult runChildToEnd(const QStringList &arguments)
{
    QObject owner;
    QProcess *child = startChild(arguments, &owner);
    if (!child->waitForFinished(60000) || child->exitStatus() != QProcess::NormalExit)
        return {};
    return {child->exitCode(), child->readAllStandardOutput()};
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray binaryGarbage()
{
    QByteArray bytes;
    for (int i = 0; i < 2048; ++i)
        bytes.append(char((i * 167 + 13) % 256));
    return bytes;
}

} // namespace

class TestSettingsRobustness : public QObject
{
    Q_OBJECT

private slots:
    void damagedFile_data();
    void damagedFile();
    void folderInPlaceOfTheFile();
    void lockedFile_data();
    void lockedFile();
    void twoCopiesSavingAtOnce();
};

void TestSettingsRobustness::damagedFile_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("expectedHost");
    QTest::addColumn<QByteArray>("expectedPort");

    QTest::newRow("binary garbage gives the defaults")
        << binaryGarbage() << QByteArray("localhost") << QByteArray("80");
    QTest::newRow("zero bytes and broken UTF-8 give the defaults")
        << QByteArray("\0\0\xff\xfe\xc3(\0\n\x80\x81", 10) << QByteArray("localhost")
        << QByteArray("80");
    QTest::newRow("an empty file gives the defaults")
        << QByteArray() << QByteArray("localhost") << QByteArray("80");
    QTest::newRow("garbage before the settings still gives the stored values")
        << "\xff\xfe garbage\n\x01\x02\n" + kStored << QByteArray("xbmc.lan") << QByteArray("8080");
}

// A damaged file loads as something sensible, and the next save replaces it with a sound one.
void TestSettingsRobustness::damagedFile()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, expectedHost);
    QFETCH(QByteArray, expectedPort);
    const QTemporaryDir dir;
    const QString file = dir.filePath("quillcast.conf");
    QVERIFY(writeFile(file, contents));
    const QSettingsStore store = storeAt(file);

    QCOMPARE(readText(store, "Host", "localhost").toUtf8(), expectedHost);
    QCOMPARE(readText(store, "Port", "80").toUtf8(), expectedPort);

    writeTexts(store, {{"Host", "saved.lan"}, {"Port", "8081"}});
    QCOMPARE(readText(storeAt(file), "Host", "localhost"), QString("saved.lan"));
    QCOMPARE(readText(storeAt(file), "Port", "80"), QString("8081"));
}

void TestSettingsRobustness::folderInPlaceOfTheFile()
{
    const QTemporaryDir dir;
    const QString file = dir.filePath("quillcast.conf");
    QVERIFY(QDir().mkdir(file));
    const QSettingsStore store = storeAt(file);

    QCOMPARE(readText(store, "Host", "localhost"), QString("localhost"));
    QCOMPARE(readText(store, "Port", "80"), QString("80"));
    writeTexts(store, {{"Host", "saved.lan"}, {"Port", "8081"}});
    QVERIFY(QFileInfo(file).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"quillcast.conf"});
}

void TestSettingsRobustness::lockedFile_data()
{
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QByteArray>("expectedLoad");

    QTest::newRow("a file its owner may not read loads the defaults")
        << 0000 << 0700 << QByteArray("localhost\n80\n");
    QTest::newRow("a read-only file loads the stored values")
        << 0400 << 0700 << QByteArray("xbmc.lan\n8080\n");
    QTest::newRow("a file in a read-only folder loads the stored values")
        << 0600 << 0500 << QByteArray("xbmc.lan\n8080\n");
}

// A store that cannot be saved to is left as it is, silently.
void TestSettingsRobustness::lockedFile()
{
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(QByteArray, expectedLoad);
    QTemporaryDir parent;
    QVERIFY(::chmod(QFile::encodeName(parent.path()).constData(), 0755) == 0);
    const QString folder = parent.filePath("config");
    const QString file = folder + "/quillcast.conf";
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(writeFile(file, kStored));
    for (const QString &path : {file, folder}) {
        if (runningAsRoot())
            QVERIFY(::chown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0);
    }
    QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(fileMode)) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);

    const ChildResult load = runChildToEnd({"--load", file});
    QCOMPARE(load.exitCode, 0);
    QCOMPARE(load.output, expectedLoad);

    const ChildResult save = runChildToEnd({"--save", file, "saved", "1"});
    QCOMPARE(save.output, QByteArray());
    QCOMPARE(save.exitCode, 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
    QCOMPARE(readFile(file), kStored);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"quillcast.conf"});
}

// Two copies of the program saving over and over: whenever another program reads the file, it
// holds one of the saved states whole, never a mix of two or a part of one.
void TestSettingsRobustness::twoCopiesSavingAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
    const QString file = dir.filePath("quillcast.conf");
    const QString rounds = "300";

    QObject owner;
    QProcess *first = startChild({"--save", file, "first", rounds}, &owner);
    QProcess *second = startChild({"--save", file, "second", rounds}, &owner);
    const QRegularExpression savedState(
        R"(^\[General\]\nHost=(first|second)-(\d+)\nPort=(\d+)\n$)");
    int looks = 0;
    while (first->state() != QProcess::NotRunning || second->state() != QProcess::NotRunning) {
        first->waitForFinished(1);
        second->waitForFinished(1);
        const QByteArray contents = readFile(file);
        if (contents.isEmpty())
            continue; // not saved yet
        const QRegularExpressionMatch match = savedState.match(QString::fromUtf8(contents));
        QVERIFY2(match.hasMatch(), contents.constData());
        QCOMPARE(match.captured(2), match.captured(3));
        ++looks;
    }
    for (QProcess *child : {first, second}) {
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->readAllStandardOutput(), QByteArray());
        QCOMPARE(child->exitCode(), 0);
    }
    QVERIFY(looks > 0);

    const QRegularExpressionMatch last = savedState.match(QString::fromUtf8(readFile(file)));
    QVERIFY(last.hasMatch());
    QCOMPARE(last.captured(2), rounds);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.value(1) == "--load" || args.value(1) == "--save")
        return runChild(args);
    TestSettingsRobustness test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsrobustness.moc"
