// Follows fuzzed reply bytes all the way to the window title: lines, fields, the now-playing
// text and its decoding. Each step must keep the promises the next one relies on.

#include "app/windowtitle.h"
#include "nowplaying/replytext.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView body(reinterpret_cast<const char *>(data), qsizetype(size));

    const QByteArrayList lines = replyLines(body);
    if (lines.isEmpty())
        std::abort();
    qsizetype lineBytes = 0;
    for (const QByteArray &line : lines) {
        if (line.contains('\r') || line.contains('\n'))
            std::abort();
        lineBytes += line.size();
    }
    // Only line ends are dropped: the lines hold every other byte of the body.
    if (lineBytes != body.size() - body.count('\r') - body.count('\n'))
        std::abort();

    ReplyFields fields;
    for (const QByteArray &line : lines) {
        readFieldLine(line, fields);
        const QByteArray text = nowPlayingText(fields);
        // Only a bare file name can be empty: one that ends in a separator or is all extension.
        if (text.isEmpty() && (!fields.title.isEmpty() || !fields.artist.isEmpty() ||
                               bareName(fields.fileName) != text))
            std::abort();

        const QString title = windowTitleText(text);
        if (title.contains(QChar(0)) || !title.isValidUtf16() || title.size() > text.size())
            std::abort();
        // Valid UTF-8 up to the first zero byte reads back unchanged.
        const QByteArrayView beforeZero =
            QByteArrayView(text).first(text.contains('\0') ? text.indexOf('\0') : text.size());
        if (beforeZero.isValidUtf8() && title != QString::fromUtf8(beforeZero))
            std::abort();
    }
    return 0;
}
