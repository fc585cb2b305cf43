#include "commandrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

// Installs the build into a fresh prefix, as `cmake --install build --prefix P` does for a
// user or a packager, and checks that what lands there is complete, valid and consistent.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installsFile_data();
    void installsFile();
    void desktopEntryValidates();
    void desktopEntryNamesTheInstalledProgramAndIcon();
    void metainfoValidates();
    void metainfoNamesTheInstalledEntryProgramAndVersion();
    void manualPageRendersWithoutWarnings();
    void installedProgramCarriesItsIconAndClass();

private:
    QString installed(const QString &relativePath) const { return m_prefix.filePath(relativePath); }
    QHash<QByteArray, QByteArray> desktopEntry() const;

    QTemporaryDir m_prefix;
};

namespace {

// The AppStream id names the menu entry, the metainfo and the icon.
const QString kDesktopEntry = QStringLiteral("share/applications/" QUILLCAST_APP_ID ".desktop");
const QString kMetainfo = QStringLiteral("share/metainfo/" QUILLCAST_APP_ID ".metainfo.xml");
const QString kManualPage = QStringLiteral("share/man/man1/quillcast.1.gz");

} // namespace

void TestInstall::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    const CommandResult install =
        runCommand(QStringLiteral(QUILLCAST_CMAKE),
                   {"--install", QStringLiteral(QUILLCAST_BUILD_DIR), "--prefix", m_prefix.path()});
    QVERIFY2(install.exitCode == 0, install.report());
}

QHash<QByteArray, QByteArray> TestInstall::desktopEntry() const
{
    QFile file(installed(kDesktopEntry));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QHash<QByteArray, QByteArray> keys;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            keys.insert(line.first(equals).trimmed(), line.sliced(equals + 1).trimmed());
    }
    return keys;
}

void TestInstall::installsFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    QTest::newRow("the program goes to bin") << QStringLiteral("bin/quillcast") << true;
    QTest::newRow("the menu entry goes to applications") << kDesktopEntry << false;
    QTest::newRow("the icon goes to the scalable hicolor theme")
        << QStringLiteral("share/icons/hicolor/scalable/apps/" QUILLCAST_APP_ID ".svg") << false;
    QTest::newRow("the metainfo goes to metainfo") << kMetainfo << false;
    QTest::newRow("the manual page goes to section 1") << kManualPage << false;
    QTest::newRow("the user's guide goes to the documentation")
        << QStringLiteral("share/doc/quillcast/README.md") << false;
    QTest::newRow("the pages the guide links to go beside it")
        << QStringLiteral("share/doc/quillcast/docs/kodi.md") << false;
}

void TestInstall::installsFile()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);

    const QFileInfo file(installed(path));
    QVERIFY2(file.isFile(), qPrintable(file.filePath()));
    QVERIFY(file.size() > 0);
    QCOMPARE(file.isExecutable(), executable);
}

void TestInstall::desktopEntryValidates()
{
    const CommandResult check =
        runCommand(QStringLiteral("desktop-file-validate"), {installed(kDesktopEntry)});
    // Warnings and hints are printed with a zero exit code: any output counts.
    QVERIFY2(check.exitCode == 0 && check.out.isEmpty() && check.err.isEmpty(), check.report());
}

void TestInstall::desktopEntryNamesTheInstalledProgramAndIcon()
{
    const QHash<QByteArray, QByteArray> entry = desktopEntry();
    QVERIFY(!entry.isEmpty());

    // The menu finds the program on PATH and the icon in the theme, by these names.
    const QByteArray program = entry.value("Exec").split(' ').first();
    QVERIFY2(QFileInfo(installed("bin/" + QString::fromUtf8(program))).isExecutable(), program);
    const QByteArray icon = entry.value("Icon");
    QVERIFY2(QFileInfo::exists(installed("share/icons/hicolor/scalable/apps/" +
                                         QString::fromUtf8(icon) + ".svg")),
             icon);
}

void TestInstall::metainfoValidates()
{
    const CommandResult check = runCommand(
        QStringLiteral("appstreamcli"), {"validate", "--no-net", "--strict", installed(kMetainfo)});
    QVERIFY2(check.exitCode == 0, check.report());
}

void TestInstall::metainfoNamesTheInstalledEntryProgramAndVersion()
{
    QFile file(installed(kMetainfo));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString launchable;
    QString binary;
    QString release;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"launchable")
            launchable = xml.readElementText();
        else if (xml.name() == u"binary")
            binary = xml.readElementText();
        else if (xml.name() == u"release" && release.isEmpty())
            release = xml.attributes().value(QStringLiteral("version")).toString();
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));

    // Software centres start the application through this entry, and search by this program.
    QCOMPARE(launchable, QFileInfo(kDesktopEntry).fileName());
    QVERIFY2(QFileInfo(installed("bin/" + binary)).isExecutable(), qPrintable(binary));
    // The newest release is this version.
    QCOMPARE(release, QStringLiteral(QUILLCAST_VERSION));
}

void TestInstall::manualPageRendersWithoutWarnings()
{
    const CommandResult unpack =
        runCommand(QStringLiteral("gzip"), {"-dc", installed(kManualPage)});
    QVERIFY2(unpack.exitCode == 0, unpack.report());
    QTemporaryDir folder;
    QFile page(folder.filePath(QStringLiteral("quillcast.1")));
    QVERIFY(page.open(QIODevice::WriteOnly) && page.write(unpack.out) == unpack.out.size());
    page.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    const CommandResult render = runCommand(
        QStringLiteral("groff"), {"-man", "-Tutf8", "-ww", page.fileName()}, environment);
    QVERIFY2(render.exitCode == 0 && render.err.isEmpty(), render.report());
    // The footer names the version.
    QVERIFY2(render.out.contains("Quillcast " QUILLCAST_VERSION), render.out.right(400));
}

void TestInstall::installedProgramCarriesItsIconAndClass()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X display");
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.path());
    // Should an XBMC window be about on this display, a port that cannot resolve keeps each
    // poll from waiting on whatever web server answers at localhost:80.
    QFile settings(home.filePath("quillcast.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nHost=127.0.0.1\nPort=no-such-service\n");
    settings.close();

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(installed("bin/quillcast"), {"hide"});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const auto stop = qScopeGuard([&program] {
        program.terminate();
        program.waitForFinished();
    });

    // The window exists, hidden, as soon as the program is up; ask for it by process.
    const QString pid = QString::number(program.processId());
    const auto search = [&pid] {
        return runCommand(QStringLiteral("xdotool"), {"search", "--pid", pid},
                          QProcessEnvironment::systemEnvironment(), 10000);
    };
    CommandResult found;
    QTRY_VERIFY2_WITH_TIMEOUT((found = search()).exitCode == 0,
                              found.report() + "quillcast: " + program.readAllStandardError(),
                              20000);
    const QString window = QString::fromLatin1(found.out.split('\n').first());

    const CommandResult properties =
        runCommand(QStringLiteral("xprop"), {"-id", window, "WM_CLASS", "_NET_WM_ICON"});
    QVERIFY2(properties.exitCode == 0, properties.report());
    // The icon is an SVG: without Qt's SVG image plugin at run time it would silently be missing.
    QVERIFY2(properties.out.contains("_NET_WM_ICON(CARDINAL) = "), properties.out);
    // The menu entry ties its launches to this window by the class.
    const QByteArray startupClass = desktopEntry().value("StartupWMClass");
    QVERIFY(!startupClass.isEmpty());
    QVERIFY2(properties.out.contains("WM_CLASS(STRING) = \"" + startupClass + "\""),
             properties.out);
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
