/*
 * Builds the search address for an album and picks a cover from the JSON that comes back. Names
 * are compared through matchKey(), which decodes UTF-8, folds each character and squeezes the
 * spaces, after withoutEdition() has cut trailing edition marks from album names.
 * readCoverAnswer() turns transport failures and bad statuses into a CoverProblem first, then
 * takes the first result that matches and has a usable picture address. The functions keep no
 * state between calls.
 */
#include "common/coversearch.h"

#include "common/discordactivity.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using Json = nlohmann::json;

constexpr std::string_view kSearch = "https://itunes.apple.com/search?term=";
constexpr std::string_view kSearchRest = "&media=music&entity=album&limit=10";
constexpr std::string_view kSmallSize = "100x100bb";
constexpr std::string_view kLargeSize = "512x512bb";

// The base letters of U+00C0 to U+017F, one per code point; '*' for a separator, '1' for "ae",
// '2' for "th", '3' for "ss", '4' for "ij", '5' for "oe".
constexpr std::string_view kLatinLetters =
    // U+00C0 to U+00FF
    "aaaaaa1ceeeeiiiidnooooo*ouuuuy23"
    "aaaaaa1ceeeeiiiidnooooo*ouuuuy2y"
    // U+0100 to U+017F
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii44jjkkklllllllllln"
    "nnnnnnnnoooooo55rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";

// folded() subtracts 0xc0 from the code point to find its letter, so one letter too few would
// shift all that follow: U+00DF is entry 31, '3', which stands for "ss".
static_assert(kLatinLetters.size() == 0x180 - 0xc0);

constexpr std::string_view kLetterPairs[] = {"ae", "th", "ss", "ij", "oe"};

// The next code point of UTF-8 at `at`, moving past it; a byte that starts no character is read
// as itself.
char32_t nextCodePoint(std::string_view text, std::size_t &at)
{
    // The caller must pass an `at` inside the text; it moves on by at least one byte, so loops
    // over it end. For "é", C3 A9, the length is 2, the first byte leaves 3, and (3 << 6) | 0x29
    // gives U+00E9.
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char first = byte(at);
    std::size_t length = first < 0x80         ? 1
                         : (first >> 5) == 6  ? 2
                         : (first >> 4) == 14 ? 3
                         : (first >> 3) == 30 ? 4
                                              : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return first;
    }
    char32_t point = length == 1 ? first : first & (0x7f >> length);
    for (std::size_t index = 1; index < length; ++index) {
        if ((byte(at + index) & 0xc0) != 0x80) {
            ++at;
            return first;
        }
        point = (point << 6) | (byte(at + index) & 0x3f);
    }
    at += length;
    return point;
}

bool isAscii(char32_t point, char first, char last)
{
    return point >= char32_t(first) && point <= char32_t(last);
}

// What a code point adds to the key: letters, "" to drop it, " " to part words.
std::string folded(char32_t point, std::string_view bytes)
{
    if (isAscii(point, 'a', 'z') || isAscii(point, '0', '9'))
        return std::string(1, char(point));
    if (isAscii(point, 'A', 'Z'))
        return std::string(1, char(point - 'A' + 'a'));
    if (point == '&')
        return " and ";
    // An apostrophe joins: "Don't" is "dont".
    if (point == '\'' || point == 0x2019)
        return "";
    if (point < 0x80)
        return " ";
    // Combining accents, as decomposed text writes them.
    if (point >= 0x300 && point <= 0x36f)
        return "";
    if (point >= 0xc0 && point <= 0x17f) {
        const char letter = kLatinLetters[point - 0xc0];
        if (letter == '*')
            return " ";
        if (letter >= '1' && letter <= '5')
            return std::string(kLetterPairs[letter - '1']);
        return std::string(1, letter);
    }
    // Latin-1's signs and spaces, and the general punctuation (dashes, quotes, spaces).
    if (point < 0xc0 || (point >= 0x2000 && point <= 0x206f) || point == 0x3000)
        return " ";
    // Characters of other scripts keep their own bytes, upper and lower case apart.
    return std::string(bytes);
}

// Words that mark an edition of an album rather than its name.
bool namesEdition(std::string_view text)
{
    // The spaces around the key and each word make only whole words count: "EP" names an edition,
    // "Deep" does not.
    const std::string key = " " + matchKey(text) + " ";
    static constexpr std::string_view kWords[] = {
        "edition", "deluxe",  "remaster", "remastered", "expanded", "anniversary",
        "bonus",   "reissue", "single",   "ep",         "legacy",   "super deluxe"};
    return std::any_of(std::begin(kWords), std::end(kWords), [&key](std::string_view word) {
        return key.find(" " + std::string(word) + " ") != std::string::npos;
    });
}

std::string_view trimmedEnd(std::string_view text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The text before a trailing "(…)" or "[…]", or before a trailing " - …" (or with an en or em
// dash), that names an edition; none when it ends otherwise.
std::optional<std::string_view> beforeEdition(std::string_view text)
{
    text = trimmedEnd(text);
    if (!text.empty() && (text.back() == ')' || text.back() == ']')) {
        const std::size_t open = text.rfind(text.back() == ')' ? '(' : '[');
        // At least one character must stay before the bracket. In "Album (Deluxe Edition)", 22
        // bytes with the bracket at 6, the 14 bytes from 7 are tested and "Album" is left.
        if (open != std::string_view::npos && open > 0 &&
            namesEdition(text.substr(open + 1, text.size() - open - 2)))
            return trimmedEnd(text.substr(0, open));
    }
    // Also reached when the bracket names no edition: "Album - Remastered (2011)" is cut here, at
    // the dash.
    for (const std::string_view dash : {" - ", " \xe2\x80\x93 ", " \xe2\x80\x94 "}) {
        const std::size_t at = text.rfind(dash);
        if (at != std::string_view::npos && at > 0 && namesEdition(text.substr(at + dash.size())))
            return trimmedEnd(text.substr(0, at));
    }
    return std::nullopt;
}

const Json *stringField(const Json &object, const char *name)
{
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? &*found : nullptr;
}

bool artistMatches(const std::string &catalogueArtist, const std::vector<std::string> &artists)
{
    // Either one artist alone or all of them joined by spaces may match: for "Foo" and "Bar", the
    // catalogue's "Bar" and "Foo, Bar" both do. An empty key, as from a name of punctuation only,
    // matches nothing.
    const std::string key = matchKey(catalogueArtist);
    std::string all;
    for (const std::string &artist : artists) {
        if (!key.empty() && matchKey(artist) == key)
            return true;
        all.append(all.empty() ? "" : " ").append(artist);
    }
    return !key.empty() && matchKey(all) == key;
}

} // namespace

std::string catalogueSearchAddress(const CoverQuery &query)
{
    std::string term;
    for (const std::string &artist : query.artists)
        term.append(artist) += ' ';
    term += query.album;
    std::string address(kSearch);
    constexpr char kHex[] = "0123456789ABCDEF";
    // Characters with a meaning in an address are encoded: "A/B" becomes "A%2FB", and "&" becomes
    // "%26", so a name cannot start a parameter of its own.
    for (const char c : term) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) && byte < 0x80)
            address += c;
        else if (c == '-' || c == '.' || c == '_' || c == '~')
            address += c;
        else if (c == ' ')
            address += '+';
        else
            address.append({'%', kHex[byte >> 4], kHex[byte & 15]});
    }
    return address.append(kSearchRest);
}

std::string matchKey(std::string_view text)
{
    std::string spaced;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t point = nextCodePoint(text, at);
        spaced += folded(point, text.substr(start, at - start));
    }
    // Each run of spaces becomes one and none leads, so at most one is left to drop at the end:
    // "Don't Stop (Live)" becomes "dont stop live".
    std::string key;
    for (const char c : spaced) {
        if (c == ' ' && (key.empty() || key.back() == ' '))
            continue;
        key += c;
    }
    if (!key.empty() && key.back() == ' ')
        key.pop_back();
    return key;
}

std::string_view withoutEdition(std::string_view album)
{
    // "Album (Remastered) - Deluxe Edition" carries two.
    while (const std::optional<std::string_view> before = beforeEdition(album))
        album = *before;
    // The loop ends because each cut leaves a shorter text. The result is a view into the caller's
    // text and must not outlive it.
    return trimmedEnd(album);
}

std::string largeArtworkAddress(std::string_view artworkUrl100)
{
    std::string address(artworkUrl100);
    if (const std::size_t size = address.rfind(kSmallSize); size != std::string::npos)
        address.replace(size, kSmallSize.size(), kLargeSize);
    if (!address.starts_with("https://") || address.size() > kLongestDiscordImageAddress ||
        address.size() == std::string_view("https://").size())
        return {};
    // Holds whether char is signed or not: a byte from 0x80 on fails the first test as a negative
    // number or the second as a large one.
    const bool plain = std::all_of(address.begin(), address.end(), [](char c) {
        return c > ' ' && c < '\x7f' && c != '\\' && c != '"';
    });
    return plain ? address : std::string();
}

CoverAnswer readCoverAnswer(const HttpsAnswer &answer, const CoverQuery &query)
{
    switch (answer.failure) {
    case HttpsFailure::None:
        break;
    case HttpsFailure::Unreachable:
    case HttpsFailure::Other:
    case HttpsFailure::Cancelled:
        return {{}, CoverProblem::Unreachable};
    case HttpsFailure::TimedOut:
        return {{}, CoverProblem::TimedOut};
    case HttpsFailure::NotVerified:
        return {{}, CoverProblem::NotVerified};
    case HttpsFailure::RedirectToHttp:
        return {{}, CoverProblem::RedirectToHttp};
    case HttpsFailure::TooLarge:
        return {{}, CoverProblem::TooLarge};
    }
    // Tested before the general case below, because this problem alone makes CatalogueLimits pause
    // and keeps the album out of the book.
    if (answer.status == 403 || answer.status == 429 || answer.status >= 500)
        return {{}, CoverProblem::Refused};
    if (answer.status != 200)
        return {{}, CoverProblem::OtherStatus};
    // With exceptions off, text that is no JSON gives a discarded value, which is no object and
    // ends as NotJson.
    const Json catalogue = Json::parse(answer.body, nullptr, false);
    const auto results = catalogue.is_object() ? catalogue.find("results") : catalogue.end();
    if (!catalogue.is_object() || results == catalogue.end() || !results->is_array())
        return {{}, CoverProblem::NotJson};
    const std::string album = matchKey(withoutEdition(query.album));
    for (const Json &result : *results) {
        if (!result.is_object())
            continue;
        const Json *artist = stringField(result, "artistName");
        const Json *collection = stringField(result, "collectionName");
        const Json *artwork = stringField(result, "artworkUrl100");
        // An album key that is empty, as from a name of signs only, would equal any other empty
        // one, so it matches nothing.
        if (!artist || !collection || !artwork || album.empty() ||
            !artistMatches(artist->get<std::string>(), query.artists) ||
            matchKey(withoutEdition(collection->get<std::string>())) != album)
            continue;
        // A match whose picture address is refused does not end the search; a later match can
        // still give one.
        if (std::string address = largeArtworkAddress(artwork->get<std::string>());
            !address.empty())
            return {std::move(address), CoverProblem::None};
    }
    // No match is no problem: CoverRules keeps the empty address, so the album is not asked for
    // again while the book holds it.
    return {};
}

std::string coverProblemLine(CoverProblem problem)
{
    // The texts repeat limits held elsewhere, such as the 5 minutes of kPause, and have to change
    // with them.
    const std::string prefix = "quillcast: --discord-cover-lookup: ";
    switch (problem) {
    case CoverProblem::None:
        break;
    case CoverProblem::Unreachable:
        return prefix + "iTunes Search cannot be reached; songs without a cover stay so";
    case CoverProblem::TimedOut:
        return prefix + "iTunes Search did not answer within 10 s; songs without a cover stay so";
    case CoverProblem::NotVerified:
        return prefix + "the certificate of itunes.apple.com does not verify; nothing is taken "
                        "from it";
    case CoverProblem::RedirectToHttp:
        return prefix + "iTunes Search sent the request on to an address that is not https; it "
                        "is not followed";
    case CoverProblem::TooLarge:
        return prefix + "iTunes Search answered with more than 1 MiB; the answer is dropped";
    case CoverProblem::NotJson:
        return prefix + "iTunes Search's answer is not its JSON; no cover from it";
    case CoverProblem::Refused:
        return prefix + "iTunes Search asks to wait (403, 429 or 5xx); nothing is asked for 5 "
                        "minutes";
    case CoverProblem::OtherStatus:
        return prefix + "iTunes Search answered with an unexpected status; no cover from it";
    }
    return {};
}

std::string catalogueUserAgent()
{
    // QUILLCAST_VERSION has to be a string literal, as the two are joined at compile time.
    return "Quillcast/" QUILLCAST_VERSION;
}
