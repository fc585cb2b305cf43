#pragma once

#include "common/startup.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>
#include <string>

// One Quillcast per user session, through the session bus: the first start takes the name
// kServiceName, which the bus lets go when the process ends however it ends. A later start asks
// that one to show its window (MPRIS's Raise) or its settings window (ShowSettings, here).
class SingleInstance : public QObject, public SessionInstance
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", QUILLCAST_APP_ID)

public:
    static const QString kServiceName;
    static const QString kObjectPath;

    // Takes the name on `bus`. Without a bus every start runs.
    explicit SingleInstance(QDBusConnection bus, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Another Quillcast holds the name.
    bool anotherRuns() const override { return m_anotherRuns; }
    std::optional<std::string> ask(SecondStart::Ask what) override;

public slots:
    void ShowSettings() { emit settingsAsked(); }

signals:
    void settingsAsked();

private:
    QDBusConnection m_bus;
    bool m_held = false;
    bool m_anotherRuns = false;
};
