#pragma once

#include "common/coversearch.h"
#include "common/httpsget.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

struct DiscordActivity;
struct NowPlaying;

// The album whose cover the catalogue is asked for: a song's, when its activity has no picture
// from Kodi or MusicBrainz and both an artist and an album are known; none otherwise.
std::optional<CoverQuery> coverQueryOf(const NowPlaying &nowPlaying,
                                       const std::optional<DiscordActivity> &activity);

// When the catalogue may be asked: at most 20 requests in any minute, its own guidance, and
// nothing for 5 minutes after it answered 403, 429 or 5xx.
class CatalogueLimits
{
public:
    using Clock = std::chrono::steady_clock;

    // The first moment from `now` on when a request may go out.
    Clock::time_point nextRequest(Clock::time_point now) const;
    void requested(Clock::time_point at);
    // The catalogue answered `problem` at `at`.
    void answered(CoverProblem problem, Clock::time_point at);

private:
    std::deque<Clock::time_point> m_recent;
    Clock::time_point m_pausedUntil{};
};

// The covers found in this run, by album, "none found" among them; the oldest album goes first
// once `capacity` are kept.
class CoverBook
{
public:
    explicit CoverBook(std::size_t capacity) : m_capacity(capacity) {}
    // The cover kept for the album, empty for none found; nothing while it was never asked.
    std::optional<std::string> find(const CoverQuery &query) const;
    void keep(const CoverQuery &query, std::string address);
    std::size_t size() const { return m_covers.size(); }

private:
    static std::string keyOf(const CoverQuery &query);

    std::size_t m_capacity;
    std::map<std::string, std::string, std::less<>> m_covers;
    std::list<std::string> m_order; // oldest first
};

inline constexpr std::size_t kCoversKept = 500;

// What the lookup does, with no thread and no clock of its own: the album wanted, once per run,
// within the catalogue's limits, one request at a time.
class CoverRules
{
public:
    using Clock = CatalogueLimits::Clock;
    struct Idle
    {
    };

    explicit CoverRules(std::size_t capacity = kCoversKept) : m_book(capacity) {}

    // The album that the activity shown now waits for; none when it waits for none.
    void want(std::optional<CoverQuery> query);
    std::optional<std::string> known(const CoverQuery &query) const { return m_book.find(query); }
    // At `now`: the album to ask for now (counted as asked), else when to look again, else
    // nothing to do until want().
    std::variant<CoverQuery, Clock::time_point, Idle> next(Clock::time_point now);
    // What the answer to the request that next() gave tells; the album is kept unless the
    // catalogue asked to wait.
    CoverAnswer answered(const CoverQuery &query, const HttpsAnswer &answer, Clock::time_point now);

private:
    std::optional<CoverQuery> m_wanted;
    bool m_asking = false;
    CatalogueLimits m_limits;
    CoverBook m_book;
};

// Looks covers up on a thread of its own, so that neither the window nor Discord ever waits
// for the catalogue.
class CoverLookup
{
public:
    using Report = std::function<void(const std::string &line)>;
    // Called on the lookup's thread with each cover found for the album wanted.
    using Found = std::function<void(const CoverQuery &query, const std::string &address)>;

    CoverLookup(std::unique_ptr<HttpsGet> https, Report report, Found found);
    ~CoverLookup();

    // The cover of `query`'s album when it is known (empty for none found); nothing while it is
    // not, and then it is looked for. None: no album is wanted any more.
    std::optional<std::string> cover(const std::optional<CoverQuery> &query);

private:
    void run();

    std::unique_ptr<HttpsGet> m_https;
    Report m_report;
    Found m_found;
    const std::string m_userAgent = catalogueUserAgent();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex.
    CoverRules m_rules;
    std::set<CoverProblem> m_told;
    bool m_ending = false;
    std::thread m_thread;
};
