#include "app/commandline.h"

#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void startsHidden_data();
    void startsHidden();
};

void TestCommandLine::startsHidden_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<bool>("hidden");

    QTest::newRow("no arguments") << QByteArrayList{} << false;
    QTest::newRow("hide alone") << QByteArrayList{"hide"} << true;
    QTest::newRow("hide among others") << QByteArrayList{"-style", "fusion", "hide", "x"} << true;
    QTest::newRow("hide last") << QByteArrayList{"a", "b", "hide"} << true;
    QTest::newRow("Hide in capitals") << QByteArrayList{"Hide"} << false;
    QTest::newRow("a dash before hide") << QByteArrayList{"-hide"} << false;
    QTest::newRow("hide with a blank") << QByteArrayList{"hide "} << false;
}

void TestCommandLine::startsHidden()
{
    QFETCH(QByteArrayList, arguments);
    QFETCH(bool, hidden);

    // The program's own path comes first and is never an argument.
    std::vector<const char *> argv{"hide"};
    for (const QByteArray &argument : std::as_const(arguments))
        argv.push_back(argument.constData());
    QCOMPARE(::startsHidden(int(argv.size()), argv.data()), hidden);
}

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
