#pragma once

#include "common/httpsget.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the catalogue is asked for: a song's album, by its artists and its name, as the media
// center's bytes.
struct CoverQuery
{
    std::vector<std::string> artists;
    std::string album;

    bool operator==(const CoverQuery &) const = default;
};

// The address that asks Apple's iTunes Search for albums by `query`'s artists and name.
std::string catalogueSearchAddress(const CoverQuery &query);

// `text` in the form that the match compares: lowercase, without accents, punctuation or
// repeated spaces, "&" as "and".
std::string matchKey(std::string_view text);
// The album's name without a trailing edition, such as "(Deluxe Edition)" or "- Remastered".
std::string_view withoutEdition(std::string_view album);

// The 512-pixel picture for the catalogue's `artworkUrl100`; empty when it is no https address
// of at most 256 bytes that Discord can show.
std::string largeArtworkAddress(std::string_view artworkUrl100);

// Why an answer gave no cover, for a line on standard error.
enum class CoverProblem
{
    None,
    Unreachable,
    TimedOut,
    NotVerified,
    RedirectToHttp,
    TooLarge,
    NotJson,
    Refused, // 403, 429 or 5xx: the catalogue asks to be left alone for a while
    OtherStatus,
};

// What an answer tells of the album: the cover's address (empty for none), and why there was
// none when that was a fault.
struct CoverAnswer
{
    std::string address;
    CoverProblem problem = CoverProblem::None;
};

// The cover of the first result whose artist and album match `query`'s, ignoring case, accents,
// punctuation and a trailing edition: a near miss is no match, since the wrong cover is worse
// than none.
CoverAnswer readCoverAnswer(const HttpsAnswer &answer, const CoverQuery &query);

// The line on standard error for a problem.
std::string coverProblemLine(CoverProblem problem);

// The User-Agent that names this program and its version.
std::string catalogueUserAgent();
