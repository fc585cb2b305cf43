/*
 * Checks the QSettings-backed store against real INI files on disk: which stored text is read,
 * which stored types are refused, and what a save leaves behind. Each test gets its own temporary
 * folder from init(), and path() and store() point into it, so files are written by hand first and
 * then read through the store, or saved through the store and then read back as bytes. Most tests
 * take their cases from a _data() function with the same name. The last ones go one level up,
 * through loadSettings, saveSettings and checkSettings, to see that the named settings survive a
 * round trip and that one bad value does not spoil the others. LockedFolder changes real
 * permissions or file flags, so it has to be undone before the temporary folder can be removed.
 */
#include "common/settings.h"
#include "linux/settingsstore.h"
#include "settingstexts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/fs.h>

namespace {

const QString kHost = QStringLiteral("Host");
const QString kPort = QStringLiteral("Port");

// WriteOnly alone truncates, so a shorter text leaves no tail of an older one. The file is closed,
// and its buffer flushed, when the function returns, so a store made afterwards reads the new
// bytes.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives a null array, which compares equal to that of an empty file.
// Where the difference matters, a test must ask QFile::exists as well.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Both fields stay zero when stat fails, so a missing file cannot pass a comparison with 0600.
struct FileStatus
{
    ino_t inode = 0;
    mode_t permissions = 0;
};

FileStatus fileStatus(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    // The mask drops the file type and keeps the permission bits: a regular file's mode 0100600
    // becomes 0600.
    return {status.st_ino, mode_t(status.st_mode & 07777)};
}

// A folder in which no file can be created or replaced, for the length of a test. The owner's
// write permission is taken away; root ignores permissions, so for root the folder is made
// immutable instead, where the file system allows it.
class LockedFolder
{
public:
    // Does not throw when locking fails, so the caller must ask isLocked() before relying on the
    // lock.
    explicit LockedFolder(QString path) : m_path(std::move(path))
    {
        const QByteArray name = QFile::encodeName(m_path);
        if (::geteuid() != 0) {
            // 0500 leaves reading and searching allowed: files inside can still be read, and a
            // writable one can still be written in place. What is refused is adding, renaming or
            // removing entries.
            m_locked = ::chmod(name.constData(), 0500) == 0;
            return;
        }
        // The flags are reached through an open descriptor. It is kept for the destructor, which
        // needs it to take the flag off again.
        m_fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        // The order matters: the current flags are read first, then the comma expression adds the
        // immutable bit to them and writes them back, so the folder's other flags are kept. A
        // failure at one step skips the rest and leaves m_locked false.
        m_locked = m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0);
    }

    // Must run before the QTemporaryDir is destroyed, since a folder that is still locked would
    // keep its files from being deleted.
    ~LockedFolder()
    {
        if (::geteuid() != 0) {
            ::chmod(QFile::encodeName(m_path).constData(), 0700);
            return;
        }
        if (m_fd < 0)
            return;
        int flags = 0;
        // Reads the flags afresh and clears just the immutable bit. When the lock never took hold
        // this is skipped, but the descriptor is still closed below.
        if (m_locked && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(m_fd);
    }

    // A copy would lift the lock while the first object still counts on it, and would close the
    // same descriptor twice.
    LockedFolder(const LockedFolder &) = delete;
    LockedFolder &operator=(const LockedFolder &) = delete;

    bool isLocked() const { return m_locked; }

private:
    QString m_path;
    bool m_locked = false;
    // Stays -1 for an ordinary user, whose lock is by permissions alone, and when root could not
    // open the folder.
    int m_fd = -1;
};

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and again before each data row.
    void init();

    void readsStoredTextOrFallback_data();
    void readsStoredTextOrFallback();
    void rejectsValueThatIsNotText_data();
    void rejectsValueThatIsNotText();
    void folderInPlaceOfFileGivesFallback();

    void savedTextsReadBackUnchanged_data();
    void savedTextsReadBackUnchanged();
    void savesPlainLinesInGeneralGroup();
    void saveOverFileWithStrayLinesSucceeds();
    void newFileIsOwnersAloneAndStaysSo_data();
    void newFileIsOwnersAloneAndStaysSo();
    void saveReplacesFileAtomically();
    void unwritableStoreWritesNothingSilently_data();
    void unwritableStoreWritesNothingSilently();

    void outputSettingsAreKeptAsStrings();
    void outputSettingOfAnotherTypeIsNamedAndTheRestRead_data();
    void outputSettingOfAnotherTypeIsNamedAndTheRestRead();

private:
    QString path(const QString &name = QStringLiteral("quillcast.conf")) const
    {
        return m_folder->filePath(name);
    }
    // Makes a new store on the same file with each call, so a value read back does not come from
    // an object the test used earlier.
    QSettingsStore store() const { return {path(), QSettings::IniFormat}; }

    // Assigning a new folder deletes the old one with its contents. The new one is created before
    // that happens, so two tests in a row cannot get the same path.
    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestSettingsStore::init()
{
    // A fresh folder, and so a fresh file name, for every test: QSettings keeps what it read
    // of a file cached by name within the process.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void TestSettingsStore::readsStoredTextOrFallback_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file at all
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no file gives the fallback") << QByteArray() << kPort << "80";
    // QByteArray("") is empty but not null, so here a file of zero length is really written,
    // unlike in the row above.
    QTest::newRow("an empty file gives the fallback") << QByteArray("") << kHost << "localhost";
    QTest::newRow("a file with the host only gives the fallback port")
        << QByteArray("[General]\nHost=kodi.lan\n") << kPort << "80";
    QTest::newRow("the host stored beside it is read")
        << QByteArray("[General]\nHost=kodi.lan\n") << kHost << "kodi.lan";
    QTest::newRow("a value in another group is not ours")
        << QByteArray("[Other]\nPort=8080\n") << kPort << "80";
    QTest::newRow("an empty value is empty text, not the fallback")
        << QByteArray("[General]\nPort=\n") << kPort << "";
    QTest::newRow("an empty quoted value is empty text")
        << QByteArray("[General]\nHost=\"\"\n") << kHost << "";
    // The leading zero shows that the text does not pass through a number: 080 would come back as
    // 80.
    QTest::newRow("a number typed by hand is text as typed")
        << QByteArray("[General]\nPort=080\n") << kPort << "080";
    QTest::newRow("quoted blanks are kept")
        << QByteArray("[General]\nHost=\" kodi \"\n") << kHost << " kodi ";
    QTest::newRow("an empty byte array has no data and is empty text")
        << QByteArray("[General]\nPort=@ByteArray()\n") << kPort << "";
    QTest::newRow("an invalid value has no data and is empty text")
        << QByteArray("[General]\nPort=@Invalid()\n") << kPort << "";
    QTest::newRow("an escaped at sign is text")
        << QByteArray("[General]\nHost=@@kodi\n") << kHost << "@kodi";
}

void TestSettingsStore::readsStoredTextOrFallback()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    if (!file.isNull())
        QVERIFY(writeFile(path(), file));

    // The fallback goes with the name asked for. A row that expects empty text therefore fails if
    // the fallback is returned instead.
    const QString fallback = name == kHost ? "localhost" : "80";
    QCOMPARE(readText(store(), name, fallback), expected);
}

void TestSettingsStore::rejectsValueThatIsNotText_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");

    // The raw string leaves the backslashes in the file as they stand, so that QSettings, not the
    // C++ compiler, interprets the escapes.
    QTest::newRow("a number stored by QSettings as a variant") << QByteArray(R"([General]
Port=@Variant(\0\0\0\x2\0\0\0P)
)") << kPort;
    // QSettings splits an unquoted value at its commas, so this is read as a list of two strings.
    QTest::newRow("a list") << QByteArray("[General]\nPort=80, 8080\n") << kPort;
    QTest::newRow("a byte array") << QByteArray("[General]\nPort=@ByteArray(80)\n") << kPort;
    QTest::newRow("a point") << QByteArray("[General]\nHost=@Point(1 2)\n") << kHost;
    QTest::newRow("a host that is a list beside a good port")
        << QByteArray("[General]\nHost=a,b\nPort=80\n") << kHost;
}

void TestSettingsStore::rejectsValueThatIsNotText()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QVERIFY(writeFile(path(), file));

    // Only SettingsStoreError is caught; another exception type would escape and fail the test.
    // The message has to name the setting that was asked for.
    try {
        readText(store(), name, QStringLiteral("fallback"));
        QFAIL("no error raised");
    } catch (const SettingsStoreError &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("Invalid settings file data type: \"%1\"").arg(name));
    }
}

// A file its owner may not read is tst_settingsrobustness's to try: it reads as an unprivileged
// user, for whom permissions hold, also when the tests run as root.
void TestSettingsStore::folderInPlaceOfFileGivesFallback()
{
    // Creates a folder under the very name the store expects for its file, so there is something
    // at the path but nothing to open as a file.
    QVERIFY(QDir().mkpath(path()));

    QCOMPARE(readText(store(), kHost, "localhost"), "localhost");
    QCOMPARE(readText(store(), kPort, "80"), "80");
}

// These texts contain characters that mean something in an INI file, so each would be changed,
// split or lost if it were saved without quoting or escaping.
void TestSettingsStore::savedTextsReadBackUnchanged_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");

    QTest::newRow("the defaults") << "localhost"
                                  << "80";
    // Must come back as empty text: a save that dropped empty values would give "fallback"
    // instead.
    QTest::newRow("empty texts") << ""
                                 << "";
    QTest::newRow("commas, which would otherwise make a list") << "a,b"
                                                               << "80, 81";
    QTest::newRow("quotes") << R"(say "hi")"
                            << R"(")";
    QTest::newRow("an equals sign and brackets") << "a=b"
                                                 << "[General]";
    QTest::newRow("comment characters") << "; not a comment"
                                        << "#80";
    QTest::newRow("backslashes") << R"(C:\media\)"
                                 << R"(\)";
    QTest::newRow("non-ASCII text") << "médiathèque.lan"
                                    << "八十";
    QTest::newRow("credentials before the host") << "user:p@ss w=rd@kodi.lan"
                                                 << "8080";
    // A value that starts with an at sign is otherwise taken for a typed one, as @ByteArray(80) is
    // in the rejected rows above.
    QTest::newRow("a leading at sign") << "@Variant(x)"
                                       << "@ByteArray(80)";
    QTest::newRow("leading and trailing blanks") << "  kodi  "
                                                 << " 80 ";
}

void TestSettingsStore::savedTextsReadBackUnchanged()
{
    QFETCH(QString, host);
    QFETCH(QString, port);

    writeTexts(store(), {{kHost, host}, {kPort, port}});

    // A second store, as the next run of the program would make.
    const QSettingsStore nextRun(path(), QSettings::IniFormat);
    // The word "fallback" is in none of the rows, so a value that was not saved cannot pass for
    // one that was.
    QCOMPARE(readText(nextRun, kHost, "fallback"), host);
    QCOMPARE(readText(nextRun, kPort, "fallback"), port);
}

void TestSettingsStore::savesPlainLinesInGeneralGroup()
{
    writeTexts(store(), {{kHost, "kodi.lan"}, {kPort, "8080"}});

    // Compared byte for byte: one group header, Host before Port, no quotes around plain text and
    // nothing else in the file.
    QCOMPARE(readFile(path()), QByteArray("[General]\nHost=kodi.lan\nPort=8080\n"));
}

void TestSettingsStore::saveOverFileWithStrayLinesSucceeds()
{
    // An unclosed group header is a format error for QSettings, yet the save goes through.
    QVERIFY(writeFile(path(), "[General\nHost=old\n"));

    writeTexts(store(), {{kHost, "kodi.lan"}, {kPort, "8080"}});

    QCOMPARE(readText(store(), kHost, "fallback"), "kodi.lan");
    QCOMPARE(readText(store(), kPort, "fallback"), "8080");
}

void TestSettingsStore::newFileIsOwnersAloneAndStaysSo_data()
{
    QTest::addColumn<mode_t>("umask");

    QTest::newRow("with the usual umask") << mode_t(022);
    // A file created with the common mode 0666 would end as 0644 under umask 022 and as 0666 here,
    // so 0600 has to come from the save itself.
    QTest::newRow("with a umask that takes nothing away") << mode_t(0);
}

void TestSettingsStore::newFileIsOwnersAloneAndStaysSo()
{
    QFETCH(mode_t, umask);
    const mode_t previousUmask = ::umask(umask);
    // The umask belongs to the whole process. The guard puts it back even when a failed check
    // returns early, so later tests are not affected.
    const auto restoreUmask = qScopeGuard([previousUmask] { ::umask(previousUmask); });
    // The folder under $XDG_CONFIG_HOME may not exist yet either.
    const QSettingsStore fresh(path("config/quillcast.conf"), QSettings::IniFormat);

    writeTexts(fresh, {{kHost, "user:secret@kodi.lan"}, {kPort, "80"}});
    QCOMPARE(fileStatus(fresh.location()).permissions, mode_t(0600));

    // The second save meets a file that already exists; its replacement must be just as private as
    // the first.
    writeTexts(fresh, {{kHost, "user:other@kodi.lan"}, {kPort, "80"}});
    QCOMPARE(fileStatus(fresh.location()).permissions, mode_t(0600));
    QCOMPARE(readText(fresh, kHost, "fallback"), "user:other@kodi.lan");
}

void TestSettingsStore::saveReplacesFileAtomically()
{
    const QByteArray before = "[General]\nHost=old.lan\nPort=80\n";
    QVERIFY(writeFile(path(), before));
    const ino_t oldInode = fileStatus(path()).inode;
    // A reader that opened the file before the save must still see the whole old file.
    QFile earlyReader(path());
    // The open handle also keeps the old inode in use, so its number cannot be given to the new
    // file and the comparison below stays meaningful.
    QVERIFY(earlyReader.open(QIODevice::ReadOnly));

    writeTexts(store(), {{kHost, "new.lan"}, {kPort, "8080"}});

    QVERIFY(fileStatus(path()).inode != oldInode);
    // Nothing was read through this handle before the save, so a file rewritten in place would
    // show the new text here.
    QCOMPARE(earlyReader.readAll(), before);
    QCOMPARE(readFile(path()), QByteArray("[General]\nHost=new.lan\nPort=8080\n"));
    // Hidden entries are listed too, so that a temporary or lock file left behind by the save is
    // noticed.
    QCOMPARE(
        QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{"quillcast.conf"});
}

void TestSettingsStore::unwritableStoreWritesNothingSilently_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("lockFolder");
    QTest::addColumn<QByteArray>("existingFile"); // null: none

    // "blocker" is an ordinary file, so no folder can be made at that path and the settings file
    // has nowhere to go.
    QTest::newRow("a folder path that runs through a file")
        << "blocker/quillcast.conf" << false << QByteArray();
    QTest::newRow("a locked folder without the file") << "quillcast.conf" << true << QByteArray();
    // The file itself could still be written in place. If a save fell back to that when it cannot
    // replace the file, the comparison at the end would show the changed contents.
    QTest::newRow("a locked folder with a writable file")
        << "quillcast.conf" << true << QByteArray("[General]\nHost=old.lan\nPort=80\n");
}

void TestSettingsStore::unwritableStoreWritesNothingSilently()
{
    QFETCH(QString, location);
    QFETCH(bool, lockFolder);
    QFETCH(QByteArray, existingFile);
    // Has to come before the lock, as does the existing file below: afterwards nothing can be
    // created in the folder.
    QVERIFY(writeFile(path("blocker"), "not a folder"));
    if (!existingFile.isNull())
        QVERIFY(writeFile(path(location), existingFile));
    // An optional lets the lock be made in only some rows and lifted early by reset(). On an early
    // return its destructor lifts it, before m_folder is replaced.
    std::optional<LockedFolder> locked;
    if (lockFolder) {
        locked.emplace(m_folder->path());
        // Root needs the immutable flag: a file system and a capability (CAP_LINUX_IMMUTABLE)
        // that a machine may lack. Only a run that says so may go without this row.
        if (!locked->isLocked() && ::geteuid() == 0 &&
            qEnvironmentVariable("QUILLCAST_TESTS_WITHOUT_IMMUTABLE") == "1")
            QSKIP("cannot make the folder immutable, and QUILLCAST_TESTS_WITHOUT_IMMUTABLE=1");
        QVERIFY2(locked->isLocked(),
                 ::geteuid() == 0
                     ? "cannot make the folder immutable (chattr +i): run where it can be, or "
                       "set QUILLCAST_TESTS_WITHOUT_IMMUTABLE=1 to leave this row out"
                     : "cannot take the write permission away from the folder");
    }
    const QSettingsStore unwritable(path(location), QSettings::IniFormat);

    // Failure is expected as a false result from both calls. An exception counts as a failed test,
    // as the caller is not to be troubled with one.
    try {
        QVERIFY(!writeTexts(unwritable, {{kHost, "new.lan"}, {kPort, "8080"}}));
        QVERIFY(!saveSettings(unwritable, loadSettings(unwritable).values));
    } catch (const SettingsStoreError &error) {
        QFAIL(error.what());
    }

    locked.reset();
    // The file must exist after the failed saves exactly when it existed before them.
    QCOMPARE(QFile::exists(path(location)), !existingFile.isNull());
    if (!existingFile.isNull())
        QCOMPARE(readFile(path(location)), existingFile);
}

// Beside Host and Port, in [General], one plain line each, and read back as they were.
void TestSettingsStore::outputSettingsAreKeptAsStrings()
{
    QVERIFY(writeFile(path(), "[General]\nHost=media.lan\nPort=8080\n"));
    // Loading first fills in the settings the file lacks, so the save below writes those too and
    // not just the four set here.
    SettingValues values = loadSettings(store()).values;
    values["Overlay"] = "true";
    values["OverlayAddress"] = "[::1]:4771";
    values["NowPlayingFilePath"] = "/home/\xc3\xa9mile/np.txt";
    values["NowPlayingFormat"] = "\xe2\x99\xab {title}, by {artist}";
    QVERIFY(saveSettings(store(), values));
    // The names come out in alphabetical order, and settings not touched here show their defaults,
    // such as DiscordPaused=clear. A new setting or a changed default therefore changes this
    // expected text.
    QCOMPARE(readFile(path()), QByteArray("[General]\n"
                                          "CoverFile=false\n"
                                          "CoverFilePath=\n"
                                          "Discord=false\n"
                                          "DiscordApplicationId=\n"
                                          "DiscordCoverLookup=false\n"
                                          "DiscordDetails=\n"
                                          "DiscordLinks=true\n"
                                          "DiscordMusic=true\n"
                                          "DiscordOtherVideo=false\n"
                                          "DiscordPaused=clear\n"
                                          "DiscordState=\n"
                                          "DiscordStatus=\n"
                                          "DiscordVideo=true\n"
                                          "Host=media.lan\n"
                                          "NowPlayingFile=false\n"
                                          "NowPlayingFilePath=/home/\xc3\xa9mile/np.txt\n"
                                          // A comma would make a list: QSettings quotes it.
                                          "NowPlayingFormat=\"\xe2\x99\xab {title}, by {artist}\"\n"
                                          "Overlay=true\n"
                                          "OverlayAddress=[::1]:4771\n"
                                          "Port=8080\n"
                                          "TrayIcon=true\n"));
    const StoredSettings stored = loadSettings(store());
    QVERIFY(stored.values == values);
    QVERIFY(stored.unreadable.empty());
}

void TestSettingsStore::outputSettingOfAnotherTypeIsNamedAndTheRestRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");

    QTest::newRow("a list as the overlay's address")
        << QByteArray("[General]\nOverlay=true\nOverlayAddress=127.0.0.1, 4771\n"
                      "CoverFile=true\nCoverFilePath=/tmp/c.jpg\n")
        << "OverlayAddress";
    // The doubled backslashes reach the file as single ones, as QSettings writes its escapes.
    QTest::newRow("a number as a switch")
        << QByteArray("[General]\nOverlay=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n"
                      "CoverFile=true\nCoverFilePath=/tmp/c.jpg\n")
        << "Overlay";
}

void TestSettingsStore::outputSettingOfAnotherTypeIsNamedAndTheRestRead()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QVERIFY(writeFile(path(), file));

    const StoredSettings stored = loadSettings(store());
    // Checked first, because the next lines index the first entry. Each row damages one value, so
    // exactly one name may be reported.
    QCOMPARE(stored.unreadable.size(), size_t(1));
    QCOMPARE(QString::fromStdString(stored.unreadable[0].first), name);
    QCOMPARE(QString::fromStdString(stored.unreadable[0].second),
             QStringLiteral("Invalid settings file data type: \"%1\"").arg(name));
    QCOMPARE(QString::fromStdString(stored.values.at("CoverFilePath")), "/tmp/c.jpg");
    const SettingsCheck check = checkSettings(stored.values, stored.unreadable);
    // In the first row Overlay is true but its address is unreadable; in the second the switch
    // itself is. Either way it is not among the outputs that are on, while CoverFile still is.
    QVERIFY(check.outputsOn == std::vector<std::string>{"CoverFile"});
}

// Runs under a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
