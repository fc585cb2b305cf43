#pragma once

#include "core/poller.h"
#include "core/problemlog.h"
#include "linux/settingsstore.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace Ui {
class TFormMain;
}

// Opens a web page in the user's browser.
using UrlOpener = std::function<void(const QUrl &)>;
// Hears of each change in what plays, for the outputs besides the title.
using NowPlayingListener = std::function<void(const NowPlaying &)>;

// The one window: host and port, Start/Stop, Hide and About. Its title is what Quillcast
// publishes: the now-playing text, which a poll cycle looks for a second after the last one
// ended while running. The cycle's exchange runs on the poller's thread, so that the window
// answers whatever a peer does.
class TFormMain : public QWidget
{
    Q_OBJECT

public:
    static const QUrl kProductPage;

    TFormMain(MediaCenterProbe &probe, PollLimits pollLimits, SettingsStore settings,
              UrlOpener openUrl, NowPlayingListener nowPlayingChanged, QWidget *parent = nullptr);
    ~TFormMain() override;

    // The session is ending: keep the settings, and let it end.
    void AppProp1QueryEndSession();

    // The lines of the last reply fetched.
    const std::vector<std::string> &lineStore() const { return ListBox1; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ButtonAboutClick();
    void ButtonHideClick();
    void ButtonStartStopClick();
    void FormCreate();
    void FormDestroy();
    void Timer1Timer();
    // Takes what the poller found: publishes it, and starts the timer again after a cycle.
    void PollerNews();
    void LoadSettings();
    void SaveSettings();
    // Hands a settled text on to what other programs read, when it differs from what stands.
    void publish(const NowPlaying &nowPlaying);

    std::unique_ptr<Ui::TFormMain> ui;
    QTimer *Timer1;
    bool m_polling = true; // Start/Stop: Timer1 also rests while a cycle runs
    std::vector<std::string> ListBox1;
    NowPlaying m_published;
    ProblemLog m_problemLog;
    SettingsStore m_settings;
    UrlOpener m_openUrl;
    NowPlayingListener m_nowPlayingChanged;
    // Last, so that it goes first: no news reaches a window that is being destroyed.
    Poller m_poller;
};
