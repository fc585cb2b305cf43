#include "core/tcpconnection.h"

#include "core/namelookup.h"
#include "core/socketsystem.h"

TcpConnection::Opened TcpConnection::open(const std::string &host, const std::string &service,
                                          std::optional<std::chrono::milliseconds> connectLimit,
                                          const Wakeup *wakeup)
{
    using socketsystem::Clock;
    std::optional<Clock::time_point> deadline;
    if (connectLimit)
        deadline = Clock::now() + *connectLimit;
    // A numeric address is read without asking anyone.
    std::optional<socketsystem::Address> address = socketsystem::resolve(host, service, true);
    if (!address) {
        if (deadline) {
            // A name may wait on a name server, which the limit must not.
            LookupResult looked = lookUpBefore(*deadline, host, service, wakeup);
            if (looked.unfinished) {
                return {nullptr, *looked.unfinished == LookupEnd::Interrupted
                                     ? ConnectError::Interrupted
                                     : ConnectError::TimedOut};
            }
            address = std::move(looked.address);
        } else {
            address = socketsystem::resolve(host, service, false);
        }
    }
    if (!address)
        return {nullptr, ConnectError::HostNotFound};
    const socketsystem::Connected connected = socketsystem::connect(*address, deadline, wakeup);
    if (connected.socket == -1)
        return {nullptr, connected.error};
    return {std::unique_ptr<TcpConnection>(new TcpConnection(connected.socket, wakeup)),
            ConnectError::Refused};
}

TcpConnection::~TcpConnection()
{
    socketsystem::close(m_socket);
}

bool TcpConnection::sendAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::ptrdiff_t sent = socketsystem::sendSome(m_socket, bytes);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

std::ptrdiff_t TcpConnection::receive(char *buffer, std::size_t size,
                                      std::chrono::milliseconds limit)
{
    using socketsystem::Waited;
    switch (socketsystem::waitReadable(m_socket, socketsystem::Clock::now() + limit, m_wakeup)) {
    case Waited::Interrupted:
        return kInterrupted;
    case Waited::TimedOut:
    case Waited::Failed:
        return -1;
    case Waited::Ready:
        break;
    }
    return socketsystem::receiveSome(m_socket, buffer, size);
}
