#include "common/windowtitle.h"

#include "printing.h"

#include <doctest.h>

#include <string>

using namespace std::string_literals;

TEST_CASE("the caption as the window title shows it")
{
    const struct
    {
        const char *name;
        std::string caption;
        std::u16string title;
    } rows[] = {
        {"UTF-8 is decoded", "Sigur R\xc3\xb3s - Hopp\xc3\xadpolla",
         u"Sigur R\u00f3s - Hopp\u00edpolla"},
        {"an invalid byte shows as a question mark", "Caf\xe9 Song", u"Caf? Song"},
        {"a cut-off sequence at the end shows as a question mark", "Song \xe2\x82", u"Song ?"},
        {"a cut-off sequence in the middle shows as one question mark", "a\xf0\x9f\x8e b", u"a? b"},
        {"a four-byte sequence is decoded into a surrogate pair", "\xf0\x9f\x8e\xb5",
         u"\U0001F3B5"},
        {"an overlong form is invalid, byte by byte", "\xc0\xaf", u"??"},
        {"an encoded surrogate is invalid", "\xed\xa0\x80", u"???"},
        {"a zero character ends the title", "Band\0 - Song"s, u"Band"},
        {"a replacement character that was sent stays one", "a\xef\xbf\xbd", u"a\uFFFD"},
        {"a leading byte order mark is kept", "\xef\xbb\xbfSong", u"\uFEFFSong"},
        {"empty stays empty", "", u""},
    };
    for (const auto &row : rows) {
        SUBCASE(row.name)
        {
            CHECK(windowTitleText(row.caption) == row.title);
        }
    }
}
