#pragma once

#include <QObject>

class QSocketNotifier;

// Reports that the desktop session is ending: the session manager's commit request, and on
// Unix SIGTERM, SIGHUP and SIGINT. After a signal has been reported the process ends by that
// signal, without the ordinary shutdown.
class SessionEndWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SessionEndWatcher(QObject *parent = nullptr);
    ~SessionEndWatcher() override;

signals:
    void sessionEnding();

private:
    void onSignal();

    QSocketNotifier *m_signalNotifier = nullptr;
};
