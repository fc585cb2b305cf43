#include "linux/windowtitle_x11.h"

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
    void otherProgramsReadExactlyTheTitle_data();
    void otherProgramsReadExactlyTheTitle();

private:
    X11Fixture m_x11;
};

void TestWindowTitle::initTestCase()
{
    QVERIFY2(m_x11.connected(), "needs an X display");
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
    window.setWindowTitle(QStringLiteral("before"));
    window.winId();
    publishWindowTitle(window, title);
    // Wait until the server has handled the write, which went over Qt's connection.
    xcb_connection_t *qtConnection =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::free(xcb_get_input_focus_reply(qtConnection, xcb_get_input_focus(qtConnection), nullptr));
    for (const char *property : {"_NET_WM_NAME", "WM_NAME"}) {
        xcb_atom_t type = XCB_NONE;
        QCOMPARE(m_x11.property(xcb_window_t(window.winId()), property, &type), title.toUtf8());
        QCOMPARE(type, m_x11.atom("UTF8_STRING"));
    }
}

QTEST_MAIN(TestWindowTitle)
#include "tst_windowtitle.moc"
