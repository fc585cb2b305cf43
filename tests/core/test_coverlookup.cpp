// Discord's cover lookup: the catalogue's address, the match, the picture's address, what is kept,
// the catalogue's limits against a clock of the test's own, and the output that sends the cover
// once it is found, with the catalogue played by a fake.
#include "common/coverlookup.h"
#include "common/discordoutput.h"

#include "discordframe.h"
#include "fakediscordend.h"
#include "outputfeed.h"
#include "printing.h"

#include <doctest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = CoverRules::Clock;

namespace {

// Initialisers in braces run from left to right, so the count is read before the list is moved
// away. An empty list gives "results":[], an answer that is valid and finds nothing.
std::string answerOf(std::vector<Json> results)
{
    return Json{{"resultCount", results.size()}, {"results", std::move(results)}}.dump();
}

// One album as the catalogue lists it. The default picture address is the small form of kLarge, so
// a test that leaves it out expects kLarge when the album matches.
Json result(std::string artist, std::string album,
            std::string artwork = "https://is1-ssl.mzstatic.com/image/thumb/Music/v4/ab/cd/"
                                  "source/100x100bb.jpg")
{
    return {{"wrapperType", "collection"},
            {"artistName", std::move(artist)},
            {"collectionName", std::move(album)},
            {"artworkUrl100", std::move(artwork)}};
}

// An answer that arrived with status 200, so that only its body decides what is read from it.
HttpsAnswer okAnswer(std::string body)
{
    return {HttpsFailure::None, 200, std::move(body)};
}

// The default address of result() with 100x100bb replaced by 512x512bb. The two have to be changed
// together.
constexpr std::string_view kLarge =
    "https://is1-ssl.mzstatic.com/image/thumb/Music/v4/ab/cd/source/512x512bb.jpg";

// One artist and an album; the inner braces make the list that a query holds.
CoverQuery query(std::string artist, std::string album)
{
    return {{std::move(artist)}, std::move(album)};
}

} // namespace

// Artists and album are joined by blanks before the encoding. A real plus sign therefore has to
// become %2B, or the catalogue would read it as a blank: "Me+You" with "#1 Hits" gives
// "Me%2BYou+%231+Hits".
TEST_CASE("the catalogue's address: the term percent-encoded, spaces as +")
{
    const struct
    {
        CoverQuery query;
        // Letters beyond ASCII are encoded byte by byte from UTF-8, so "ö" gives the two escapes
        // %C3%B6. The characters - . _ ~ stay as they are.
        std::string_view term;
    } cases[] = {
        {query("Band", "Album"), "Band+Album"},
        {query("Simon & Garfunkel", "Bookends"), "Simon+%26+Garfunkel+Bookends"},
        {query("Me+You", "#1 Hits"), "Me%2BYou+%231+Hits"},
        {query("Björk", "Début"), "Bj%C3%B6rk+D%C3%A9but"},
        {query("AC/DC", "Back in Black?"), "AC%2FDC+Back+in+Black%3F"},
        {query("a=b", "50% off;"), "a%3Db+50%25+off%3B"},
        {query("-._~", "x"), "-._~+x"},
        {{{"One", "Two"}, "Album"}, "One+Two+Album"},
    };
    for (const auto &c : cases) {
        CAPTURE(c.term);
        CHECK(catalogueSearchAddress(c.query) ==
              "https://itunes.apple.com/search?term=" + std::string(c.term) +
                  "&media=music&entity=album&limit=10");
    }
}

// Every row goes through readCoverAnswer with a catalogue of one album. Both sides are simplified
// before they are compared, so an edition may stand in the song's tag, in the catalogue's name or
// in both.
TEST_CASE("the match ignores case, accents, punctuation and a trailing edition, and no more")
{
    const struct
    {
        // The first pair is what the song's tags say, the second what the catalogue says. "Album
        // (2011 Remaster)" comes down to "Album" because its ending names an edition; "Album
        // (Live)" does not, since a live album is another recording. With "(Deluxe)" nothing would
        // be left to compare, and the empty name in that row would then match.
        std::string songArtist, songAlbum, artistName, collectionName;
        bool matches;
    } cases[] = {
        {"Band", "Album", "Band", "Album", true},
        {"the beatles", "ABBEY ROAD", "The Beatles", "Abbey Road", true},
        {"Bjork", "Debut", "Björk", "Début", true},
        {"Sigur Ros", "Agaetis Byrjun", "Sigur Rós", "Ágætis byrjun", true},
        {"Motorhead", "Ace of Spades", "Motörhead", "Ace Of Spades", true},
        {"Łona", "Żółć", "Lona", "Zolc", true},
        // Decomposed accents, as some taggers write them.
        {"Bjo\xcc\x88rk", "Debut", "Björk", "Début", true},
        {"AC/DC", "Back in Black", "AC-DC", "Back In Black", true},
        {"Guns N' Roses", "Appetite for Destruction", "Guns N’ Roses", "Appetite For Destruction",
         true},
        {"Simon and Garfunkel", "Bookends", "Simon & Garfunkel", "Bookends", true},
        {"Band", "Album", "Band", "Album (Deluxe Edition)", true},
        {"Band", "Album (Remastered)", "Band", "Album", true},
        {"Band", "Album", "Band", "Album - Remastered", true},
        {"Band", "Album", "Band", "Album (2011 Remaster)", true},
        {"Band", "Album", "Band", "Album [Expanded Edition]", true},
        {"Band", "Album", "Band", "Album (Remastered) - Super Deluxe", true},
        {"Band", "Album", "Band", "Album – Single", true},
        {"Band", "Album!", "Band", "Album...", true},
        // Near misses give nothing.
        {"Band", "Album", "Band", "Albums", false},
        {"Band", "Album", "Bands", "Album", false},
        {"Band", "Album", "Band", "Album Two", false},
        {"Band", "Album", "The Band", "Album", false},
        {"Band", "Album", "Band", "Album (Live)", false},
        {"Band", "Greatest Hits", "Band", "Greatest Hits, Vol. 2", false},
        {"Band", "Album", "Band & Friends", "Album", false},
        // An edition alone is a name.
        {"Band", "(Deluxe)", "Band", "", false},
    };
    for (const auto &c : cases) {
        CAPTURE(c.songArtist);
        CAPTURE(c.songAlbum);
        CAPTURE(c.artistName);
        CAPTURE(c.collectionName);
        const CoverAnswer read =
            readCoverAnswer(okAnswer(answerOf({result(c.artistName, c.collectionName)})),
                            query(c.songArtist, c.songAlbum));
        // An album that does not match is no problem: the answer was read well and simply gives no
        // address.
        CHECK(read.problem == CoverProblem::None);
        CHECK(read.address == (c.matches ? std::string(kLarge) : std::string()));
    }
}

TEST_CASE("the first result that matches gives the cover, wherever it stands")
{
    const CoverQuery wanted = query("Band", "Album");
    // It has the right artist and a picture of its own, so choosing by artist alone, or always
    // taking the first result, would give a different address.
    const Json other = result("Band", "Other Album",
                              "https://is1-ssl.mzstatic.com/image/thumb/other/100x100bb.jpg");
    CHECK(readCoverAnswer(okAnswer(answerOf({other, result("Band", "Album")})), wanted).address ==
          kLarge);
    CHECK(readCoverAnswer(okAnswer(answerOf({other})), wanted).address.empty());
    // A match without a usable picture gives way to the next.
    CHECK(readCoverAnswer(okAnswer(answerOf({result("Band", "Album", "http://x.example/a.jpg"),
                                             result("Band", "Album")})),
                          wanted)
              .address == kLarge);
    // Results of other shapes are passed over.
    CHECK(readCoverAnswer(okAnswer(R"({"results":[1,"x",null,{"artistName":3},)"
                                   R"({"artistName":"Band","collectionName":"Album",)"
                                   R"("artworkUrl100":"https://a.example/100x100bb.jpg"}]})"),
                          wanted)
              .address == "https://a.example/512x512bb.jpg");
}

TEST_CASE("the picture's address: 512x512bb, https only, at most 256 bytes")
{
    // The start of the address is 18 bytes long, so 238 letters fill it to exactly 256, which is
    // still accepted. The row with one letter more has 257 and gives nothing.
    const std::string longPath(256 - std::string_view("https://a.example/").size(), 'p');
    const struct
    {
        // Only the last 100x100bb is replaced, which the row with a folder of the same name shows.
        // An address without that part is used unchanged.
        std::string artwork, large;
    } cases[] = {
        {"https://is1-ssl.mzstatic.com/image/thumb/x/100x100bb.jpg",
         "https://is1-ssl.mzstatic.com/image/thumb/x/512x512bb.jpg"},
        {"https://a.example/100x100bb/100x100bb.png", "https://a.example/100x100bb/512x512bb.png"},
        {"https://a.example/cover.jpg", "https://a.example/cover.jpg"},
        {"http://a.example/100x100bb.jpg", ""},
        {"HTTPS://a.example/100x100bb.jpg", ""},
        {"ftp://a.example/100x100bb.jpg", ""},
        {"https://", ""},
        {"https://a.example/a b.jpg", ""},
        {"https://a.example/a\nb.jpg", ""},
        {"https://a.example/" + longPath, "https://a.example/" + longPath},
        {"https://a.example/" + longPath + "p", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        CAPTURE(c.artwork);
        CHECK(largeArtworkAddress(c.artwork) == c.large);
    }
}

TEST_CASE("what an answer that is no catalogue's, or no answer, tells")
{
    const CoverQuery wanted = query("Band", "Album");
    const std::string good = answerOf({result("Band", "Album")});
    const struct
    {
        // The rows with another status carry a good body, so the status alone has to turn them
        // away. The failures have status 0 and still keep their own problem, so the failure has to
        // be looked at before the status.
        HttpsAnswer answer;
        // NotJson also covers valid JSON of the wrong shape, such as "[]" or results that are no
        // list. 403, 429, 500 and 503 count as Refused, which later makes the lookup pause, while
        // 404 and 302 do not.
        CoverProblem problem;
    } cases[] = {
        {okAnswer(good), CoverProblem::None},
        {okAnswer("{\"results\":[{\"artistName\":"), CoverProblem::NotJson},
        {okAnswer("<html>busy</html>"), CoverProblem::NotJson},
        {okAnswer("[]"), CoverProblem::NotJson},
        {okAnswer(R"({"results":{}})"), CoverProblem::NotJson},
        {okAnswer(""), CoverProblem::NotJson},
        {{HttpsFailure::None, 403, good}, CoverProblem::Refused},
        {{HttpsFailure::None, 429, good}, CoverProblem::Refused},
        {{HttpsFailure::None, 500, good}, CoverProblem::Refused},
        {{HttpsFailure::None, 503, good}, CoverProblem::Refused},
        {{HttpsFailure::None, 404, good}, CoverProblem::OtherStatus},
        {{HttpsFailure::None, 302, good}, CoverProblem::OtherStatus},
        {{HttpsFailure::TooLarge, 0, {}}, CoverProblem::TooLarge},
        {{HttpsFailure::NotVerified, 0, {}}, CoverProblem::NotVerified},
        {{HttpsFailure::RedirectToHttp, 0, {}}, CoverProblem::RedirectToHttp},
        {{HttpsFailure::TimedOut, 0, {}}, CoverProblem::TimedOut},
        {{HttpsFailure::Unreachable, 0, {}}, CoverProblem::Unreachable},
    };
    for (const auto &c : cases) {
        CAPTURE(c.answer.status);
        CAPTURE(int(c.answer.failure));
        const CoverAnswer read = readCoverAnswer(c.answer, wanted);
        CHECK(read.problem == c.problem);
        // An address comes only without a problem, although several of these answers hold a
        // matching album.
        CHECK(read.address == (c.problem == CoverProblem::None ? std::string(kLarge) : ""));
        CHECK(coverProblemLine(read.problem)
                  .starts_with(c.problem == CoverProblem::None
                                   ? ""
                                   : "quillcast: --discord-cover-lookup: "));
    }
}

TEST_CASE("the body's limit: 1 MiB is read whole, one byte more is refused and nothing kept")
{
    // Written out instead of taken from HttpsLimits, so the test fails if the default limit
    // changes.
    constexpr std::size_t kMiB = 1024 * 1024;
    // 64 KiB, so sixteen chunks make up the limit exactly and each of them has to be accepted.
    const std::string chunk(64 * 1024, 'x');
    CappedBody body(HttpsLimits{}.longestBody);
    for (std::size_t read = 0; read < kMiB; read += chunk.size())
        REQUIRE(body.take(chunk));
    CHECK(body.body().size() == kMiB);
    // At the limit an empty piece still fits; it is the next byte that does not.
    CHECK(body.take(""));
    CHECK_FALSE(body.take("x"));
    // The refused byte was not added, and what had been read before it is still there.
    CHECK(body.body().size() == kMiB);

    CappedBody atOnce(kMiB);
    // A piece that is too long is refused as a whole: nothing of it is kept, not even the part
    // that would have fitted.
    CHECK_FALSE(atOnce.take(std::string(kMiB + 1, 'x')));
    CHECK(atOnce.body().empty());
}

TEST_CASE("which songs are looked up: no picture yet, an artist and an album")
{
    // Makes a playing item whose kind, artists and album can be varied; the rest is the same in
    // every row, so only these three decide.
    const auto playing = [](ItemKind kind, std::vector<std::string> artists, std::string album) {
        NowPlaying nowPlaying;
        nowPlaying.title = "Song";
        nowPlaying.playback = Playback::Playing;
        nowPlaying.kind = kind;
        nowPlaying.artists = std::move(artists);
        nowPlaying.album = std::move(album);
        return nowPlaying;
    };
    const struct
    {
        std::string_view what;
        NowPlaying nowPlaying;
        // Empty where the song is not to be looked up. Empty artists are dropped from the query,
        // so "A", "" and "B" give two; if none is left, as with a single empty name, there is no
        // query. An item of unknown kind is treated like a song.
        std::optional<CoverQuery> query;
    } cases[] = {
        {"a song", playing(ItemKind::Song, {"Band"}, "Album"), query("Band", "Album")},
        {"XBMC's item", playing(ItemKind::Unknown, {"Band"}, "Album"), query("Band", "Album")},
        {"two artists", playing(ItemKind::Song, {"A", "", "B"}, "Album"),
         CoverQuery{{"A", "B"}, "Album"}},
        {"no album", playing(ItemKind::Song, {"Band"}, ""), std::nullopt},
        {"no artist", playing(ItemKind::Song, {}, "Album"), std::nullopt},
        {"an empty artist", playing(ItemKind::Song, {""}, "Album"), std::nullopt},
        {"a film", playing(ItemKind::Film, {"Band"}, "Album"), std::nullopt},
        {"an episode", playing(ItemKind::Episode, {"Band"}, "Album"), std::nullopt},
    };
    for (const auto &c : cases) {
        CAPTURE(c.what);
        // The activity is passed along with the song because a lookup is wanted only when the
        // activity has no picture yet.
        CHECK(coverQueryOf(c.nowPlaying, discordActivityOf(c.nowPlaying)) == c.query);
    }
    NowPlaying tagged = playing(ItemKind::Song, {"Band"}, "Album");
    // With a release id from the tags the same song needs no lookup, though its artist and album
    // are still there.
    tagged.musicBrainz.release = "1e0eee38-a9f6-49bf-84d0-45d0647799af";
    CHECK(coverQueryOf(tagged, discordActivityOf(tagged)) == std::nullopt);
    NowPlaying publicArt = playing(ItemKind::Song, {"Band"}, "Album");
    // The decoded name is an https address, so there already is a picture that can be shown
    // without asking the catalogue.
    publicArt.art = "image://https%3a%2f%2fart.example%2fa.jpg/";
    CHECK(coverQueryOf(publicArt, discordActivityOf(publicArt)) == std::nullopt);
    NowPlaying paused = playing(ItemKind::Song, {"Band"}, "Album");
    // A paused song is not looked up, even though nothing else about it differs from the first
    // row.
    paused.playback = Playback::Paused;
    CHECK(coverQueryOf(paused, discordActivityOf(paused)) == std::nullopt);
}

TEST_CASE("the covers kept: answers and \"none found\", each album once, the oldest going first")
{
    // Room for three, small enough for the test to watch an entry being pushed out.
    CoverBook book(3);
    // Two answers have to be told apart: no value means the album was never asked about, while an
    // empty address means it was asked and has no cover. If the two were mixed up, an album
    // without a cover would be asked for again and again.
    CHECK(book.find(query("Band", "Album")) == std::nullopt);
    book.keep(query("Band", "Album"), "https://a.example/1.jpg");
    book.keep(query("Band", "Unknown"), "");
    CHECK(book.find(query("Band", "Album")) == "https://a.example/1.jpg");
    CHECK(book.find(query("Band", "Unknown")) == "");
    // The same album, as another tag writes it.
    CHECK(book.find(query("BAND", "Album (Deluxe Edition)")) == "https://a.example/1.jpg");
    CHECK(book.find(query("Other", "Album")) == std::nullopt);
    book.keep(query("Band", "Third"), "https://a.example/3.jpg");
    // Keeping an album a second time adds no entry and does not make it newer. The order stays
    // Album, Unknown, Third.
    book.keep(query("Band", "Album"), "https://a.example/again.jpg");
    CHECK(book.size() == 3);
    // The fourth album needs room, and the oldest entry goes: "Album", in spite of having been
    // kept again just before.
    book.keep(query("Band", "Fourth"), "https://a.example/4.jpg");
    CHECK(book.size() == 3);
    CHECK(book.find(query("Band", "Album")) == std::nullopt);
    CHECK(book.find(query("Band", "Unknown")) == "");
    CHECK(book.find(query("Band", "Fourth")) == "https://a.example/4.jpg");

    // The same at the real size. Ten albums too many push out numbers 0 to 9, so number 10 is the
    // oldest one left.
    CoverBook full(kCoversKept);
    for (std::size_t album = 0; album < kCoversKept + 10; ++album)
        full.keep(query("Band", "Album " + std::to_string(album)), "");
    CHECK(full.size() == kCoversKept);
    CHECK(full.find(query("Band", "Album 9")) == std::nullopt);
    CHECK(full.find(query("Band", "Album 10")) == "");
}

TEST_CASE("the catalogue's limits: 20 requests in any minute, 5 minutes of quiet after it asks")
{
    // Times are passed in, never read from a clock, so minutes go by without waiting. The starting
    // point itself has no meaning.
    const Clock::time_point start{};
    CatalogueLimits limits;
    for (int request = 0; request < 20; ++request) {
        // nextRequest gives the earliest moment a request may go out, which is the moment asked
        // about when nothing stands in the way. It counts nothing itself; requested() does, and
        // has to be called for each request sent.
        CHECK(limits.nextRequest(start + request * 1s) == start + request * 1s);
        limits.requested(start + request * 1s);
    }
    // Requests went out at 0 to 19 s, so the minute is full at 20 s. The one from 0 s stops
    // counting at exactly 60 s, and that is the next free moment.
    CHECK(limits.nextRequest(start + 20s) == start + 60s);
    CHECK(limits.nextRequest(start + 60s) == start + 60s);
    limits.requested(start + 60s);
    // The request at 60 s took the place of the first. The one from 1 s is now the oldest of the
    // 20, so the next moment is 61 s.
    CHECK(limits.nextRequest(start + 60s) == start + 61s);

    const struct
    {
        CoverProblem problem;
        bool pauses;
    } answers[] = {
        {CoverProblem::Refused, true},   {CoverProblem::None, false},
        {CoverProblem::NotJson, false},  {CoverProblem::OtherStatus, false},
        {CoverProblem::TimedOut, false}, {CoverProblem::NotVerified, false},
        {CoverProblem::TooLarge, false}, {CoverProblem::Unreachable, false},
    };
    for (const auto &answer : answers) {
        CAPTURE(int(answer.problem));
        // New limits for each answer, so a pause caused by one row cannot carry over to the next.
        CatalogueLimits fresh;
        const Clock::time_point at = start + 1h;
        fresh.requested(at);
        fresh.answered(answer.problem, at + 1s);
        // The answer came at 1 s, and the 5 minutes count from the answer, not from the request:
        // they end at 301 s. Asked at 300 s, a paused catalogue gives 301 s and any other gives
        // 300 s, that is, at once.
        CHECK(fresh.nextRequest(at + 1s + 299s) == (answer.pauses ? at + 301s : at + 300s));
        CHECK(fresh.nextRequest(at + 301s) == at + 301s);
    }
}

TEST_CASE("the lookup's rules: one request at a time, each album once, the pause, and 30 "
          "albums in a minute make 20 requests")
{
    const Clock::time_point start{};
    CoverRules rules;
    // next() has three outcomes: Idle when there is nothing to ask, a query that is to be asked
    // now, or the moment until which to wait.
    CHECK(std::holds_alternative<CoverRules::Idle>(rules.next(start)));
    rules.want(query("Band", "Album"));
    const auto first = rules.next(start);
    REQUIRE(std::holds_alternative<CoverQuery>(first));
    CHECK(std::get<CoverQuery>(first) == query("Band", "Album"));
    // While it is asked, nothing else is, whatever is wanted.
    rules.want(query("Band", "Other"));
    // The first album is still unanswered. "Other" is remembered meanwhile, and comes out of
    // next() once that answer is in.
    CHECK(std::holds_alternative<CoverRules::Idle>(rules.next(start + 1s)));
    rules.answered(query("Band", "Album"), okAnswer(answerOf({result("Band", "Album")})),
                   start + 1s);
    CHECK(rules.known(query("Band", "Album")) == std::string(kLarge));
    const auto second = rules.next(start + 1s);
    REQUIRE(std::holds_alternative<CoverQuery>(second));
    // An empty list of results is kept as "no cover", which known() gives as an empty address.
    rules.answered(query("Band", "Other"), okAnswer(answerOf({})), start + 2s);
    CHECK(rules.known(query("Band", "Other")) == "");
    // Known, whether found or not: never asked again.
    for (const CoverQuery &known : {query("Band", "Album"), query("Band", "Other")}) {
        rules.want(known);
        CHECK(std::holds_alternative<CoverRules::Idle>(rules.next(start + 3s)));
    }

    // 429: the album is not kept, and nothing is asked for 5 minutes.
    rules.want(query("Band", "Busy"));
    REQUIRE(std::holds_alternative<CoverQuery>(rules.next(start + 10s)));
    rules.answered(query("Band", "Busy"), {HttpsFailure::None, 429, {}}, start + 11s);
    // A refusal says nothing about the album, so it is not kept as having no cover; it stays
    // unknown and can be asked again.
    CHECK(rules.known(query("Band", "Busy")) == std::nullopt);
    const auto paused = rules.next(start + 12s);
    REQUIRE(std::holds_alternative<Clock::time_point>(paused));
    // The refusal came at 11 s, so the wait ends at 311 s.
    CHECK(std::get<Clock::time_point>(paused) == start + 11s + 5min);
    // The refused album is still wanted when the pause is over, and comes out again without
    // another call to want().
    CHECK(std::holds_alternative<CoverQuery>(rules.next(start + 11s + 5min)));

    // 30 albums in a minute, one every 2 s, each answered at once: 20 requests.
    CoverRules busy;
    int requests = 0;
    for (int album = 0; album < 30; ++album) {
        // Album 19, the twentieth, is wanted at 38 s and is the last one asked. Albums 20 to 29
        // fall between 40 s and 58 s, when the minute is full, so next() gives a time to wait for.
        const Clock::time_point now = start + 1h + album * 2s;
        busy.want(query("Band", "Album " + std::to_string(album)));
        const auto step = busy.next(now);
        if (const auto *asked = std::get_if<CoverQuery>(&step)) {
            ++requests;
            // Answered 100 ms later, well before the next album 2 s on, so the rule of one request
            // at a time never holds one back and only the limit per minute is measured.
            busy.answered(*asked, okAnswer(answerOf({})), now + 100ms);
        } else {
            CHECK(std::holds_alternative<Clock::time_point>(step));
        }
    }
    CHECK(requests == 20);
    // A minute after the first, the album wanted then is asked.
    CHECK(std::holds_alternative<CoverQuery>(busy.next(start + 1h + 60s)));
}

namespace {

// The catalogue, played by the test: each GET is kept, and answered by `answer`, which may wait
// until the lookup is cancelled.
class FakeCatalogue final : public HttpsGet
{
public:
    // An empty function makes a catalogue that never answers: get() then blocks until cancel() is
    // called.
    explicit FakeCatalogue(std::function<HttpsAnswer(const std::string &)> answer)
        : m_answer(std::move(answer))
    {}

    HttpsAnswer get(const std::string &address, const std::string &userAgent,
                    const HttpsLimits &limits) override
    {
        {
            // The lock is held only while the call is written down. The answer is made without it,
            // so the test can read the lists while a request is still waiting.
            const std::lock_guard lock(m_mutex);
            m_asked.push_back(address);
            m_userAgents.push_back(userAgent);
            m_limits = limits;
        }
        m_changed.notify_all();
        if (m_answer)
            return m_answer(address);
        // The condition is checked before sleeping as well, so a cancel() that came first is not
        // missed and get() returns at once.
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_cancelled; });
        return {HttpsFailure::Cancelled, 0, {}};
    }
    void cancel() override
    {
        {
            // The flag is set under the lock: otherwise it could change between the waiting
            // thread's check and its sleep, and that thread would miss the wake-up.
            const std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        // Everyone is woken because two kinds of waiters share this condition: a blocked get() and
        // a test in waitForAsked().
        m_changed.notify_all();
    }
    std::vector<std::string> asked()
    {
        // The list is copied under the lock, since get() may add to it from the output's own
        // thread while the test is looking.
        const std::lock_guard lock(m_mutex);
        return m_asked;
    }
    bool waitForAsked(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // True as soon as at least this many requests have come in, including earlier ones; false
        // after 5 s, so a lookup that never starts fails the test instead of hanging it.
        return m_changed.wait_for(lock, 5s, [&] { return m_asked.size() >= count; });
    }
    std::vector<std::string> userAgents()
    {
        const std::lock_guard lock(m_mutex);
        return m_userAgents;
    }

private:
    std::function<HttpsAnswer(const std::string &)> m_answer;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_asked;
    std::vector<std::string> m_userAgents;
    HttpsLimits m_limits;
    // Once set it stays set, so a get() without an answer function that starts after the cancel
    // also returns at once.
    bool m_cancelled = false;
};

std::optional<DiscordFrame> readFrame(FakeDiscordEnd &end, std::chrono::milliseconds limit = 5s)
{
    return readDiscordFrame(end, limit);
}

// It has an artist and an album but no release id and no picture name, so the lookup applies. The
// source says which media centre the item came from.
NowPlaying untaggedSong(MediaCenter source)
{
    NowPlaying playing;
    playing.title = "Song";
    playing.artists = {"Band"};
    playing.album = "Album";
    playing.kind = ItemKind::Song;
    playing.source = source;
    playing.playback = Playback::Playing;
    return playing;
}

// The output, connected to the fake Discord and READY.
std::unique_ptr<DiscordOutput> readyOutput(FakeDiscordEnd &end, std::unique_ptr<HttpsGet> https)
{
    // The fake Discord has to exist before this, as the output connects to it. The function that
    // takes reports does nothing: these tests look only at what is sent.
    auto output = std::make_unique<DiscordOutput>(
        "1234567890", DiscordChoices{}, systemDiscordTransport(), thisProcessId(),
        [](const std::string &) {}, std::move(https));
    REQUIRE(end.accept(5s));
    // The first frame is the output's greeting. It is read here so that the next frame a test
    // reads is the activity, and READY is sent only after it, as Discord does.
    REQUIRE(readFrame(end));
    REQUIRE(end.write(discordFrameBytes(DiscordOpcode::Frame,
                                        R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})")));
    return output;
}

} // namespace

TEST_CASE("a cover found while a Kodi song waits for its course goes out with its first "
          "activity; the catalogue is asked once, as Quillcast")
{
    FakeDiscordEnd end;
    auto catalogue = std::make_unique<FakeCatalogue>(
        [](const std::string &) { return okAnswer(answerOf({result("Band", "Album")})); });
    // Taken before the pointer is moved into the output. The object itself stays where it is, so
    // the reference holds for as long as the output lives.
    FakeCatalogue &asked = *catalogue;
    auto output = readyOutput(end, std::move(catalogue));
    OutputFeed show(*output);
    NowPlaying song = untaggedSong(MediaCenter::Kodi);
    show(song);
    const auto command = readFrame(end);
    REQUIRE(command);
    const Json activity = Json::parse(command->payload)["args"]["activity"];
    // The whole of the assets is compared, so the picture and the album's name have to be there
    // and nothing else beside them.
    CHECK(activity["assets"] == Json{{"large_image", kLarge}, {"large_text", "Album"}});
    // The same album again: known, so not asked, and shown at once.
    song.title = "Next Song";
    show(song);
    // The second activity is given 20 s instead of 5, so it may come later than the first without
    // failing the test.
    const auto next = readFrame(end, 20s);
    REQUIRE(next);
    CHECK(Json::parse(next->payload)["args"]["activity"]["assets"]["large_image"] == kLarge);
    // One address after two songs: the second song took its cover from what was kept for the
    // album.
    CHECK(asked.asked() == std::vector<std::string>{"https://itunes.apple.com/search?term=Band+"
                                                    "Album&media=music&entity=album&limit=10"});
    CHECK(asked.userAgents() == std::vector<std::string>{catalogueUserAgent()});
    CHECK(catalogueUserAgent().starts_with("Quillcast/"));
    // Something has to follow the slash, or the name would be sent without what belongs after it.
    CHECK(catalogueUserAgent().size() > std::string_view("Quillcast/").size());
}

TEST_CASE("a catalogue that never answers: the activity goes out at once, with no picture, and "
          "the output ends at once")
{
    FakeDiscordEnd end;
    // No answer function, so the request stays open until the output cancels it.
    auto catalogue = std::make_unique<FakeCatalogue>(nullptr);
    FakeCatalogue &asked = *catalogue;
    auto output = readyOutput(end, std::move(catalogue));
    OutputFeed show(*output);
    const Clock::time_point shown = Clock::now();
    show(untaggedSong(MediaCenter::Xbmc));
    const auto command = readFrame(end);
    REQUIRE(command);
    // The request is still open at this point, so the activity cannot have waited for the
    // catalogue.
    CHECK(Clock::now() - shown < 2s);
    CHECK_FALSE(Json::parse(command->payload)["args"]["activity"].contains("assets"));
    // Makes sure that a request is under way before the output is taken down; otherwise the end
    // would be tested with nothing to interrupt.
    REQUIRE(asked.waitForAsked(1));
    const Clock::time_point ending = Clock::now();
    // Taking the output down has to cancel the blocked get(), or this line would not return. The
    // fake catalogue belongs to the output, so "asked" must not be used after it.
    output.reset();
    CHECK(Clock::now() - ending < 2s);
    // The output has to close its connection as it ends, and the fake Discord sees that from its
    // side.
    CHECK(end.closedByPeer(5s));
}
