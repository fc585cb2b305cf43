/*
 * Checks, on raw bytes, the steps that turn a reply body into the text shown: the body is split
 * into lines, field lines are gathered into a ReplyFields, and one text is chosen from title,
 * artist and file name. Qt Test runs each slot once for every row of the `_data` slot named after
 * it, and QFETCH picks the columns by name and type. The slots share no state, so rows can be
 * added or reordered freely.
 */
#include "nowplaying/replytext.h"

#include <QTest>

class TestReplyText : public QObject
{
    Q_OBJECT

private slots:
    void replyLines_data();
    void replyLines();
    void readFieldLine_data();
    void readFieldLine();
    void laterLinesOverwriteEarlierOnes();
    void nowPlayingText_data();
    void nowPlayingText();
    void bareName_data();
    void bareName();
};

void TestReplyText::replyLines_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("LF ends a line") << QByteArray("a\nb") << QByteArrayList{"a", "b"};
    QTest::newRow("CR ends a line") << QByteArray("a\rb") << QByteArrayList{"a", "b"};
    // Taking CR and LF as two separate ends would give "a", "" and "b" here; the next row shows
    // that the reverse order does just that.
    QTest::newRow("CR LF ends one line") << QByteArray("a\r\nb") << QByteArrayList{"a", "b"};
    QTest::newRow("LF CR is two line ends with an empty line between")
        << QByteArray("a\n\rb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("a final line end adds no empty line")
        << QByteArray("a\r\nb\r\n") << QByteArrayList{"a", "b"};
    QTest::newRow("a last piece without a line end is a line")
        << QByteArray("<li>Title:Song") << QByteArrayList{"<li>Title:Song"};
    QTest::newRow("empty lines in the middle are kept")
        << QByteArray("a\n\n\nb") << QByteArrayList{"a", "", "", "b"};
    // The explicit lengths are needed: without them QByteArray measures the literal up to its
    // first zero byte and would hold just "a".
    QTest::newRow("zero bytes are ordinary characters")
        << QByteArray("a\0b\nc", 5) << QByteArrayList{QByteArray("a\0b", 3), "c"};
    // The result is a list of one empty line, not an empty list. A lone CR LF gives the same, as
    // it closes that line and starts no second one.
    QTest::newRow("an empty body is one empty line") << QByteArray() << QByteArrayList{""};
    QTest::newRow("a lone line end is one empty line") << QByteArray("\r\n") << QByteArrayList{""};
}

void TestReplyText::replyLines()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, lines);
    // The `::` is needed here and in the slots below: within the class the plain name finds the
    // slot itself, which takes no arguments.
    QCOMPARE(::replyLines(body), lines);
}

void TestReplyText::readFieldLine_data()
{
    QTest::addColumn<QByteArray>("line");
    // The three value columns describe the whole result, so a title row also proves that artist
    // and file name stay empty.
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("artist");
    QTest::addColumn<QByteArray>("fileName");

    QTest::newRow("a title line") << QByteArray("<li>Title:Song") << QByteArray("Song")
                                  << QByteArray() << QByteArray();
    QTest::newRow("an artist line")
        << QByteArray("<li>Artist:Band") << QByteArray() << QByteArray("Band") << QByteArray();
    // The value starts after the prefix's own colon; later colons, such as the one after the drive
    // letter, belong to it.
    QTest::newRow("a file name line keeps its colons")
        << QByteArray("<li>Filename:D:\\Music\\x.mp3") << QByteArray() << QByteArray()
        << QByteArray("D:\\Music\\x.mp3");
    QTest::newRow("blanks around the value are kept")
        << QByteArray("<li>Title: Song  ") << QByteArray(" Song  ") << QByteArray() << QByteArray();
    QTest::newRow("other letter case is not a field line")
        << QByteArray("<li>title:Song") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("a blank before the prefix is not a field line")
        << QByteArray(" <li>Title:Song") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("other fields are ignored")
        << QByteArray("<li>Album:Record") << QByteArray() << QByteArray() << QByteArray();
    // The colon is part of the prefix, so "<li>Title" without it sets nothing.
    QTest::newRow("a prefix cut short is no field")
        << QByteArray("<li>Title") << QByteArray() << QByteArray() << QByteArray();
}

void TestReplyText::readFieldLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, artist);
    QFETCH(QByteArray, fileName);

    ReplyFields fields;
    ::readFieldLine(line, fields);
    QCOMPARE(fields.title, title);
    QCOMPARE(fields.artist, artist);
    QCOMPARE(fields.fileName, fileName);
}

void TestReplyText::laterLinesOverwriteEarlierOnes()
{
    ReplyFields fields;
    ::readFieldLine("<li>Title:Song", fields);
    ::readFieldLine("<li>Artist:Band", fields);
    ::readFieldLine("<li>Title:", fields);
    // An empty value counts as a value: the third call wipes "Song" instead of being skipped, and
    // leaves the artist alone.
    QCOMPARE(fields.title, QByteArray());
    QCOMPARE(fields.artist, QByteArray("Band"));
}

void TestReplyText::nowPlayingText_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("artist");
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("text");

    // This row and the next two pass x.mp3 as well, to show that the file name is ignored once a
    // title or an artist is known.
    QTest::newRow("artist and title are joined, artist first")
        << QByteArray("T") << QByteArray("A") << QByteArray("x.mp3") << QByteArray("A - T");
    QTest::newRow("a title alone")
        << QByteArray("Song") << QByteArray() << QByteArray("x.mp3") << QByteArray("Song");
    QTest::newRow("an artist alone")
        << QByteArray() << QByteArray("Band") << QByteArray("x.mp3") << QByteArray("Band");
    QTest::newRow("the bare file name when neither is known")
        << QByteArray() << QByteArray() << QByteArray("D:\\Music\\Band - Song.mp3")
        << QByteArray("Band - Song");
    QTest::newRow("nothing playing shows the product name")
        << QByteArray() << QByteArray() << QByteArray("[Nothing Playing]")
        << QByteArray("Quillcast");
    // In other letter case the marker is treated as a file name, and having no separator and no
    // dot it comes through whole.
    QTest::newRow("nothing playing is compared exactly")
        << QByteArray() << QByteArray() << QByteArray("[nothing playing]")
        << QByteArray("[nothing playing]");
    QTest::newRow("nothing known shows the product name")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray("Quillcast");
    // The product name stands in for an empty file name, not for an empty bare name: "music\" is
    // not empty, though nothing remains of it after its separator.
    QTest::newRow("a file name that is only a folder gives an empty text")
        << QByteArray() << QByteArray() << QByteArray("music\\") << QByteArray();
    // The title is not valid UTF-8, so decoding and encoding it again on the way would change its
    // bytes.
    QTest::newRow("bytes pass unchanged") << QByteArray("\xff\xfe") << QByteArray("\xc3\xa9")
                                          << QByteArray() << QByteArray("\xc3\xa9 - \xff\xfe");
}

void TestReplyText::nowPlayingText()
{
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, artist);
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, text);
    // The braces fill ReplyFields by position. All three values are byte arrays, so a changed
    // member order would still compile and mix them up.
    QCOMPARE(::nowPlayingText({title, artist, fileName}), text);
}

void TestReplyText::bareName_data()
{
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("backslashes separate folders")
        << QByteArray("D:\\Music\\Band - Song.mp3") << QByteArray("Band - Song");
    QTest::newRow("only the last extension goes")
        << QByteArray("music/track.01.flac") << QByteArray("track.01");
    QTest::newRow("a colon separates too") << QByteArray("smb:song.ogg") << QByteArray("song");
    // The last separator here is the slash after "d", which leaves "e.x" and then "e".
    QTest::newRow("the last separator of any kind counts")
        << QByteArray("a/b\\c:d/e.x") << QByteArray("e");
    QTest::newRow("a name ending in a separator leaves nothing")
        << QByteArray("D:\\Music\\") << QByteArray();
    // The last dot is the first character, so cutting from it on leaves nothing.
    QTest::newRow("a name that is only an extension leaves nothing")
        << QByteArray("music/.hidden") << QByteArray();
    QTest::newRow("a name without a dot is taken whole")
        << QByteArray("stream/live") << QByteArray("live");
    // The dot must be looked for after the last separator; a search through the whole name would
    // cut this one down to "my".
    QTest::newRow("a dot in a folder is not an extension")
        << QByteArray("my.music/song") << QByteArray("song");
    QTest::newRow("a URL keeps its last path part")
        << QByteArray("http://host/radio/stream.mp3") << QByteArray("stream");
}

void TestReplyText::bareName()
{
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, name);
    QCOMPARE(::bareName(fileName), name);
}

// No application object is made, as the functions under test are called directly and need no event
// loop. The moc file is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(TestReplyText)
#include "tst_replytext.moc"
