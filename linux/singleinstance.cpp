#include "linux/singleinstance.h"

#include "linux/mpris.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QThread>

// Named by the program's own id, as its desktop entry and its metainfo are.
const QString SingleInstance::kServiceName = QStringLiteral(QUILLCAST_APP_ID);
const QString SingleInstance::kObjectPath =
    u'/' + QStringLiteral(QUILLCAST_APP_ID).replace(u'.', u'/');

SingleInstance::SingleInstance(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected() ||
        !m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAllSlots))
        return;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_bus.interface()->registerService(kServiceName, QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    m_held = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    m_anotherRuns = reply.isValid() && !m_held;
    if (!m_held)
        m_bus.unregisterObject(kObjectPath);
}

SingleInstance::~SingleInstance()
{
    if (!m_held)
        return;
    m_bus.unregisterService(kServiceName);
    m_bus.unregisterObject(kObjectPath);
}

std::optional<std::string> SingleInstance::ask(SecondStart::Ask what)
{
    if (what == SecondStart::Ask::Nothing)
        return std::nullopt;
    const QDBusMessage call =
        what == SecondStart::Ask::ShowWindow
            ? QDBusMessage::createMethodCall(kServiceName, MprisPlayer::kObjectPath,
                                             QStringLiteral("org.mpris.MediaPlayer2"),
                                             QStringLiteral("Raise"))
            : QDBusMessage::createMethodCall(kServiceName, kObjectPath, kServiceName,
                                             QStringLiteral("ShowSettings"));
    // A Quillcast that has just taken the name makes its objects a moment later.
    const QDeadlineTimer deadline(5000);
    for (;;) {
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return std::nullopt;
        const QDBusError::ErrorType error = QDBusError(reply).type();
        const bool notYet = error == QDBusError::UnknownObject ||
                            error == QDBusError::UnknownMethod ||
                            error == QDBusError::UnknownInterface;
        if (!notYet || deadline.hasExpired())
            return reply.errorMessage().toStdString();
        QThread::msleep(50);
    }
}
