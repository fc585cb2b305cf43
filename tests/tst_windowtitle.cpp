/*
 * Checks the window title in two stages: how the bytes of a caption become text, and what another
 * X client then reads from the window. The first stage calls windowTitleText alone. The second
 * publishes a title on a real QWidget over Qt's connection and reads it back over the fixture's
 * own, so a round trip has to come between the two.
 */
#include "app/windowtitle.h"

#include "x11fixture.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <cstdlib>

class TestWindowTitle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowTitleText_data();
    void windowTitleText();
    void otherProgramsReadExactlyTheTitle_data();
    void otherProgramsReadExactlyTheTitle();

private:
    X11Fixture m_x11;
};

void TestWindowTitle::initTestCase()
{
    QVERIFY2(m_x11.connected(), "needs an X display");
}

void TestWindowTitle::windowTitleText_data()
{
    QTest::addColumn<QByteArray>("caption");
    QTest::addColumn<QString>("title");

    QTest::newRow("UTF-8 is decoded") << QByteArray("Sigur R\xc3\xb3s - Hopp\xc3\xadpolla")
                                      << QStringLiteral(u"Sigur Rós - Hoppípolla");
    QTest::newRow("an invalid byte shows as a question mark")
        << QByteArray("Caf\xe9 Song") << QStringLiteral("Caf? Song");
    QTest::newRow("a cut-off sequence at the end shows as a question mark")
        << QByteArray("Song \xe2\x82") << QStringLiteral("Song ?");
    // Three bytes that could still grow into one character count as one error. In the overlong and
    // surrogate rows below, no byte fits the one before it, so each gives its own mark.
    QTest::newRow("a cut-off sequence in the middle shows as one question mark")
        << QByteArray("a\xf0\x9f\x8e b") << QStringLiteral("a? b");
    QTest::newRow("a four-byte sequence is decoded")
        << QByteArray("\xf0\x9f\x8e\xb5") << QStringLiteral(u"\U0001F3B5");
    QTest::newRow("an overlong form is invalid, byte by byte")
        << QByteArray("\xc0\xaf") << QStringLiteral("??");
    QTest::newRow("an encoded surrogate is invalid")
        << QByteArray("\xed\xa0\x80") << QStringLiteral("???");
    // The length carries the text past its zero byte: 4 + 1 + 7 = 12.
    QTest::newRow("a zero character ends the title")
        << QByteArray("Band\0 - Song", 12) << QStringLiteral("Band");
    // Valid input may contain U+FFFD, so the question marks cannot come from replacing that
    // character after decoding.
    QTest::newRow("a replacement character that was sent stays one")
        << QByteArray("a\xef\xbf\xbd") << QStringLiteral(u"a\uFFFD");
    QTest::newRow("a leading byte order mark is kept")
        << QByteArray("\xef\xbb\xbfSong") << QStringLiteral(u"\uFEFFSong");
    QTest::newRow("empty stays empty") << QByteArray() << QString();
}

void TestWindowTitle::windowTitleText()
{
    QFETCH(QByteArray, caption);
    QFETCH(QString, title);
    QCOMPARE(::windowTitleText(caption), title);
}

void TestWindowTitle::otherProgramsReadExactlyTheTitle_data()
{
    QTest::addColumn<QString>("title");

    QTest::newRow("an ordinary title") << QStringLiteral("Band - Song");
    QTest::newRow("an empty title is not replaced by the program's name") << QString();
    QTest::newRow("a modified-marker placeholder is kept") << QStringLiteral("Remix [*] Edit");
    QTest::newRow("two placeholders are kept") << QStringLiteral("[*][*]");
    QTest::newRow("non-ASCII text") << QStringLiteral(u"Björk - Jóga");
}

void TestWindowTitle::otherProgramsReadExactlyTheTitle()
{
    QFETCH(QString, title);

    QWidget window;
    // An earlier title, so that the empty row shows a title being cleared and not one that was
    // never set.
    window.setWindowTitle(QStringLiteral("before"));
    // Makes Qt create the native window, which the properties need.
    window.winId();
    publishWindowTitle(window, title);
    // Wait until the server has handled the write, which went over Qt's connection.
    xcb_connection_t *qtConnection =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    // The server handles one connection's requests in order, so this reply proves that the title
    // was written. The caller owns the reply, hence free().
    std::free(xcb_get_input_focus_reply(qtConnection, xcb_get_input_focus(qtConnection), nullptr));
    for (const char *property : {"_NET_WM_NAME", "WM_NAME"}) {
        xcb_atom_t type = XCB_NONE;
        QCOMPARE(m_x11.property(xcb_window_t(window.winId()), property, &type), title.toUtf8());
        QCOMPARE(type, m_x11.atom("UTF8_STRING"));
    }
}

QTEST_MAIN(TestWindowTitle)
#include "tst_windowtitle.moc"
