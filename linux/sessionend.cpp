#include "linux/sessionend.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSessionSignals[] = {SIGTERM, SIGHUP, SIGINT};

// A signal handler may do next to nothing: it hands the signal number to the event loop.
int signalPipe[2] = {-1, -1};

void forwardSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

SessionEndWatcher::SessionEndWatcher(QObject *parent) : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &SessionEndWatcher::sessionEnding);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    m_signalNotifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &SessionEndWatcher::onSignal);
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : kSessionSignals)
        sigaction(signalNumber, &action, nullptr);
}

SessionEndWatcher::~SessionEndWatcher()
{
    for (const int signalNumber : kSessionSignals)
        std::signal(signalNumber, SIG_DFL);
    if (m_signalNotifier) {
        delete m_signalNotifier;
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
    }
}

void SessionEndWatcher::onSignal()
{
    char signalNumber = 0;
    if (::read(signalPipe[1], &signalNumber, 1) != 1)
        return;
    emit sessionEnding();
    // End as the signal asked, with its exit status, and without the ordinary shutdown.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}
