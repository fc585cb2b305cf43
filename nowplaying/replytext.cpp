#include "nowplaying/replytext.h"

#include <algorithm>

QByteArrayList replyLines(QByteArrayView body)
{
    QByteArrayList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(body.sliced(start, i - start).toByteArray());
        if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < body.size() || lines.isEmpty())
        lines.append(body.sliced(start).toByteArray());
    return lines;
}

void readFieldLine(QByteArrayView line, ReplyFields &fields)
{
    static constexpr struct
    {
        QByteArrayView prefix;
        QByteArray ReplyFields::*field;
    } kFieldLines[] = {
        {"<li>Title:", &ReplyFields::title},
        {"<li>Artist:", &ReplyFields::artist},
        {"<li>Filename:", &ReplyFields::fileName},
    };
    for (const auto &[prefix, field] : kFieldLines) {
        if (line.startsWith(prefix)) {
            fields.*field = line.sliced(prefix.size()).toByteArray();
            return;
        }
    }
}

QByteArray nowPlayingText(const ReplyFields &fields)
{
    if (!fields.artist.isEmpty() && !fields.title.isEmpty())
        return fields.artist + " - " + fields.title;
    if (!fields.title.isEmpty())
        return fields.title;
    if (!fields.artist.isEmpty())
        return fields.artist;
    if (!fields.fileName.isEmpty() && fields.fileName != "[Nothing Playing]")
        return bareName(fields.fileName);
    return kProductName.toByteArray();
}

QByteArray bareName(QByteArrayView fileName)
{
    const qsizetype lastSeparator = std::max(
        {fileName.lastIndexOf('\\'), fileName.lastIndexOf('/'), fileName.lastIndexOf(':')});
    QByteArrayView name = fileName.sliced(lastSeparator + 1);
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name.truncate(dot);
    return name.toByteArray();
}
