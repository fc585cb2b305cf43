// How long a change takes from show() to a follower of the overlay's events on loopback: the
// median and the 99th percentile over many changes, in microseconds. Then how long the overlay
// takes from the settings window's OK to answering a browser, and to the first event at a
// client: the median over many OKs, turned on and off again.

#include "fakeprobe.h"
#include "memorysettings.h"

#include "common/controller.h"
#include "common/outputs.h"
#include "common/overlay.h"

#include <utility> // before Asio 1.74, which uses std::exchange without it

#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The controller's window, which the measurement never shows.
class UnseenWindow final : public FormWindow
{
public:
    std::string hostText() const override { return "localhost"; }
    std::string portText() const override { return "1"; }
    void setHostText(const std::string &) override {}
    void setPortText(const std::string &) override {}
    void showPolling(bool) override {}
    void setTimer1Enabled(bool) override {}
    void postPollerNews() override {}
    void showError(std::string_view) override {}
};

// A request of a browser at `port`, and what it reads up to `end`; false when nothing listens.
bool ask(asio::io_context &io, std::uint16_t port, const std::string &path, const char *end)
{
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({asio::ip::address_v4::loopback(), port}, error);
    if (error)
        return false;
    socket.set_option(tcp::no_delay(true));
    asio::write(socket,
                asio::buffer("GET " + path +
                             " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"),
                error);
    std::string received;
    asio::read_until(socket, asio::dynamic_buffer(received), end, error);
    return !error;
}

void measureSettingsOk(int rounds)
{
    asio::io_context io;
    // A port that was free a moment ago.
    tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
    const std::uint16_t port = probe.local_endpoint().port();
    probe.close();

    FakeProbe mediaCenter(MediaCenter::None);
    UnseenWindow window;
    std::ostringstream diagnostics;
    Controller controller(window, mediaCenter, std::make_unique<MemorySettings>(), diagnostics);
    controller.startConfiguredOutputs({}, configuredOutputs());
    SettingValues on = defaultSettings();
    on["Overlay"] = "true";
    on["OverlayAddress"] = "127.0.0.1:" + std::to_string(port);
    SettingValues off = on;
    off["Overlay"] = "false";

    std::vector<double> toAnswer, toEvent;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        controller.applySettings(on);
        while (!ask(io, port, "/now-playing.json", "}")) {
        }
        toAnswer.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        controller.applySettings(off);

        const auto again = Clock::now();
        controller.applySettings(on);
        while (!ask(io, port, "/events", "}\n\n")) {
        }
        toEvent.push_back(std::chrono::duration<double, std::milli>(Clock::now() - again).count());
        controller.applySettings(off);
    }
    std::printf("settings OK to the overlay answering, %d times: median %.2f ms; to the first "
                "event at a client: median %.2f ms\n",
                rounds, median(toAnswer), median(toEvent));
}

} // namespace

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
    measureSettingsOk(argc > 2 ? std::atoi(argv[2]) : 100);
    return 0;
}
