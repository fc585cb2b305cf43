#pragma once

#include <QByteArray>

#include <sys/types.h>

#include <atomic>

// A stand-in for XBMC's web server on 127.0.0.1. It runs in a child process so that its CPU
// time is never counted as the client's: every connection gets the same reply, then the close.
// Start it before any thread exists in this process.
class FakeXbmc
{
public:
    explicit FakeXbmc(QByteArray reply);
    ~FakeXbmc();

    FakeXbmc(const FakeXbmc &) = delete;
    FakeXbmc &operator=(const FakeXbmc &) = delete;

    quint16 port() const { return m_port; }
    // Connections answered so far.
    long served() const { return m_served->load(); }

private:
    [[noreturn]] void serve(int listener);

    QByteArray m_reply;
    quint16 m_port = 0;
    pid_t m_child = -1;
    std::atomic<long> *m_served = nullptr;
};

// What XBMC's HTTP interface answers to getcurrentlyplaying while a song plays.
QByteArray xbmcPlayingReply();
