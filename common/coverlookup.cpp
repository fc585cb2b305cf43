/*
 * Finds album covers for Discord activities on a background thread, within the catalogue's request
 * limits. cover() looks the album up in the book and leaves an unknown one with the rules; run()
 * asks the rules what to do next, fetches without the lock, and hands the answer back to them. The
 * rules keep the result in the book, so a later cover() call finds it. m_mutex guards the rules,
 * m_told and m_ending, and m_changed wakes the thread after a change from outside.
 */
#include "common/coverlookup.h"

#include "common/backgroundthread.h"
#include "common/discordactivity.h"

namespace {

constexpr std::size_t kRequestsPerMinute = 20;
constexpr std::chrono::minutes kRequestWindow{1};
constexpr std::chrono::minutes kPause{5};

} // namespace

std::optional<CoverQuery> coverQueryOf(const NowPlaying &nowPlaying,
                                       const std::optional<DiscordActivity> &activity)
{
    if (!activity || activity->type != DiscordActivity::Listening ||
        !activity->largeImage.empty() || nowPlaying.album.empty())
        return std::nullopt;
    CoverQuery query{{}, nowPlaying.album};
    for (const std::string &artist : nowPlaying.artists) {
        if (!artist.empty())
            query.artists.push_back(artist);
    }
    if (query.artists.empty())
        return std::nullopt;
    return query;
}

CatalogueLimits::Clock::time_point CatalogueLimits::nextRequest(Clock::time_point now) const
{
    Clock::time_point next = std::max(now, m_pausedUntil);
    // m_recent holds at most 20 times, so this index is the oldest of them: with requests at 0 s,
    // 1 s and so on to 19 s, the next may go out at 60 s.
    if (m_recent.size() >= kRequestsPerMinute)
        next = std::max(next, m_recent[m_recent.size() - kRequestsPerMinute] + kRequestWindow);
    return next;
}

void CatalogueLimits::requested(Clock::time_point at)
{
    m_recent.push_back(at);
    while (m_recent.size() > kRequestsPerMinute)
        m_recent.pop_front();
}

void CatalogueLimits::answered(CoverProblem problem, Clock::time_point at)
{
    if (problem == CoverProblem::Refused)
        m_pausedUntil = at + kPause;
}

std::string CoverBook::keyOf(const CoverQuery &query)
{
    // matchKey() never gives a line break, so the artists and the album cannot run together:
    // artist "Foo" with album "Bar (Deluxe Edition)" gives "foo\nbar", the same key as the plain
    // "Bar".
    std::string key;
    for (const std::string &artist : query.artists)
        key.append(matchKey(artist)) += '\n';
    return key + matchKey(withoutEdition(query.album));
}

std::optional<std::string> CoverBook::find(const CoverQuery &query) const
{
    const auto found = m_covers.find(keyOf(query));
    if (found == m_covers.end())
        return std::nullopt;
    return found->second;
}

void CoverBook::keep(const CoverQuery &query, std::string address)
{
    std::string key = keyOf(query);
    if (const auto found = m_covers.find(key); found != m_covers.end()) {
        found->second = std::move(address);
        return;
    }
    // m_order lists exactly the keys of m_covers, so its front names the entry to drop. An album
    // kept again above keeps its old place.
    if (m_covers.size() >= m_capacity && !m_order.empty()) {
        m_covers.erase(m_order.front());
        m_order.pop_front();
    }
    m_covers.emplace(key, std::move(address));
    m_order.push_back(std::move(key));
}

void CoverRules::want(std::optional<CoverQuery> query)
{
    m_wanted = std::move(query);
}

std::variant<CoverQuery, CoverRules::Clock::time_point, CoverRules::Idle>
CoverRules::next(Clock::time_point now)
{
    if (m_asking || !m_wanted || m_book.find(*m_wanted))
        return Idle{};
    if (const Clock::time_point allowed = m_limits.nextRequest(now); allowed > now)
        return allowed;
    m_limits.requested(now);
    m_asking = true;
    return *m_wanted;
}

CoverAnswer CoverRules::answered(const CoverQuery &query, const HttpsAnswer &answer,
                                 Clock::time_point now)
{
    m_asking = false;
    CoverAnswer read = readCoverAnswer(answer, query);
    m_limits.answered(read.problem, now);
    // Asked again once the pause is over, should a song of it still play.
    if (read.problem != CoverProblem::Refused)
        m_book.keep(query, read.address);
    return read;
}

// m_thread is declared last, so run() starts only when the members it uses are built.
CoverLookup::CoverLookup(std::unique_ptr<HttpsGet> https, Report report, Found found)
    : m_https(std::move(https)), m_report(std::move(report)), m_found(std::move(found)),
      m_thread([this] { run(); })
{}

CoverLookup::~CoverLookup()
{
    {
        // Set under the lock, so that run() either sees it before it waits or is already waiting
        // and gets the notification.
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_https->cancel();
    m_thread.join();
}

std::optional<std::string> CoverLookup::cover(const std::optional<CoverQuery> &query)
{
    std::optional<std::string> known;
    {
        const std::lock_guard lock(m_mutex);
        if (query)
            known = m_rules.known(*query);
        m_rules.want(known ? std::nullopt : query);
    }
    m_changed.notify_all();
    return known;
}

void CoverLookup::run()
{
    markAsBackgroundThread();
    std::unique_lock lock(m_mutex);
    while (!m_ending) {
        auto next = m_rules.next(CoverRules::Clock::now());
        if (std::holds_alternative<CoverRules::Idle>(next)) {
            m_changed.wait(lock);
            continue;
        }
        if (const auto *later = std::get_if<CoverRules::Clock::time_point>(&next)) {
            m_changed.wait_until(lock, *later);
            continue;
        }
        const CoverQuery query = std::get<CoverQuery>(std::move(next));
        // The request may take seconds; without the lock, cover() can go on answering meanwhile.
        lock.unlock();
        const HttpsAnswer answer =
            m_https->get(catalogueSearchAddress(query), m_userAgent, HttpsLimits{});
        lock.lock();
        if (m_ending)
            break;
        const CoverAnswer read = m_rules.answered(query, answer, CoverRules::Clock::now());
        const bool firstOfItsKind =
            read.problem != CoverProblem::None && m_told.insert(read.problem).second;
        // Both callbacks run without the lock, so they may call cover(), which takes it.
        lock.unlock();
        if (firstOfItsKind)
            m_report(coverProblemLine(read.problem));
        if (!read.address.empty())
            m_found(query, read.address);
        lock.lock();
    }
}
