// How long a change takes from show() to a follower of the overlay's events on loopback: the
// median and the 99th percentile over many changes, in microseconds.

#include "common/overlay.h"

#include <utility> // before Asio 1.74, which uses std::exchange without it

#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

int main(int argc, char **argv)
{
    const int changes = argc > 1 ? std::atoi(argv[1]) : 2000;
    OverlayOutput overlay({"127.0.0.1", 0});
    NowPlaying nowPlaying;
    nowPlaying.playback = Playback::Playing;
    nowPlaying.artists = {"Band"};
    overlay.show(nowPlaying);

    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), overlay.port()});
    socket.set_option(tcp::no_delay(true));
    const std::string request =
        "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(overlay.port()) + "\r\n\r\n";
    asio::write(socket, asio::buffer(request));
    std::string received;
    // Headers, the retry line and the first event.
    asio::read_until(socket, asio::dynamic_buffer(received), "}\n\n");
    received.clear();

    std::vector<double> micros;
    for (int i = 0; i < changes; ++i) {
        nowPlaying.title = "Song " + std::to_string(i);
        nowPlaying.text = "Band - " + nowPlaying.title;
        const auto start = Clock::now();
        overlay.show(nowPlaying);
        const size_t end = asio::read_until(socket, asio::dynamic_buffer(received), "}\n\n");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        received.erase(0, end);
    }
    std::sort(micros.begin(), micros.end());
    std::printf("overlay change to event over loopback, %d changes: median %.0f us, p99 %.0f us\n",
                changes, micros[micros.size() / 2], micros[micros.size() * 99 / 100]);
    return 0;
}
