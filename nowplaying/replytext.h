#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

// The fields of one currently-playing reply; texts stay bytes as XBMC sent them.
struct ReplyFields
{
    QByteArray title;
    QByteArray artist;
    QByteArray fileName;
};

inline constexpr QByteArrayView kProductName = "Quillcast";

// CR, LF and CR LF each end a line. An empty body is one empty line, so every reply has a line.
QByteArrayList replyLines(QByteArrayView body);

// A line that starts with a field's prefix sets that field to the rest of the line.
void readFieldLine(QByteArrayView line, ReplyFields &fields);

// "Artist - Title", or what is known of it, or the bare file name, or the product name.
QByteArray nowPlayingText(const ReplyFields &fields);

// The file name without its folders and without its last extension.
QByteArray bareName(QByteArrayView fileName);
