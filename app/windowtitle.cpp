#include "app/windowtitle.h"

namespace {

// UTF-8 with one "?" for each maximal run of bytes that cannot start or continue a valid
// sequence; overlong forms, surrogates and code points beyond U+10FFFF are invalid.
QString decodeUtf8(QByteArrayView caption)
{
    QString title;
    title.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size();) {
        const auto lead = uchar(caption[i++]);
        if (lead < 0x80) {
            title.append(QChar(lead));
            continue;
        }
        int continuations = 0;
        char32_t codePoint = 0;
        uchar low = 0x80, high = 0xBF; // the range allowed for the next byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuations = 1;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuations = 2;
            codePoint = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuations = 3;
            codePoint = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            title.append(u'?');
            continue;
        }
        for (; continuations > 0 && i < caption.size(); --continuations, ++i) {
            const auto next = uchar(caption[i]);
            if (next < low || next > high)
                break;
            codePoint = (codePoint << 6) | (next & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        if (continuations > 0)
            title.append(u'?');
        else
            title.append(QChar::fromUcs4(codePoint));
    }
    return title;
}

} // namespace

QString windowTitleText(QByteArrayView caption)
{
    if (const qsizetype zero = caption.indexOf('\0'); zero >= 0)
        caption.truncate(zero);
    return decodeUtf8(caption);
}
