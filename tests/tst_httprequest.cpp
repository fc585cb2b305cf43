#include "nowplaying/httprequest.h"
#include <QTest>
class TestHttpRequest : public QObject { Q_OBJECT private slots: void x(){} };
QTEST_APPLESS_MAIN(TestHttpRequest)
#include "tst_httprequest.moc"
