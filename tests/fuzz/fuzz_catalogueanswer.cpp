// Reads fuzzed bytes as the body of iTunes Search's answer, for a song whose artist and album
// are the first line of the input (artist, a tab, album), and the rest as the body. Whatever they
// hold, a cover is an https address of at most 256 bytes that Discord can take, and only a JSON
// object with a list of results gives one; the key of the match never grows a blank at its ends
// or two in a row.

#include "common/coversearch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void checkKey(const std::string &key)
{
    if (!key.empty() && (key.front() == ' ' || key.back() == ' '))
        std::abort();
    if (key.find("  ") != std::string::npos)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::size_t lineEnd = std::min(input.find('\n'), input.size());
    const std::string_view song = input.substr(0, lineEnd);
    const std::size_t tab = std::min(song.find('\t'), song.size());
    const CoverQuery query{{std::string(song.substr(0, tab))},
                           std::string(song.substr(std::min(tab + 1, song.size())))};
    const HttpsAnswer answer{HttpsFailure::None, 200,
                             std::string(input.substr(std::min(lineEnd + 1, input.size())))};

    const CoverAnswer read = readCoverAnswer(answer, query);
    if (!read.address.empty()) {
        if (read.problem != CoverProblem::None || !read.address.starts_with("https://") ||
            read.address.size() > 256 ||
            read.address.find_first_of(" \t\r\n\\\"") != std::string::npos)
            std::abort();
    }
    if (read.problem != CoverProblem::None && read.problem != CoverProblem::NotJson)
        std::abort();
    checkKey(matchKey(query.artists[0]));
    checkKey(matchKey(withoutEdition(query.album)));
    if (withoutEdition(query.album).size() > query.album.size())
        std::abort();
    const std::string address = catalogueSearchAddress(query);
    if (address.find_first_of(" \t\r\n#") != std::string::npos)
        std::abort();
    return 0;
}
