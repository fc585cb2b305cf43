#include "app/windowtitle.h"

#include <QStringDecoder>

QString windowTitleText(QByteArrayView caption)
{
    if (const qsizetype zero = caption.indexOf('\0'); zero >= 0)
        caption.truncate(zero);
    // Invalid sequences decode to zero characters, which the caption can no longer contain.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInvalidToNull |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString title = decoder.decode(caption);
    return title.replace(QChar::Null, u'?');
}

QString titleEscapedForQt(const QString &title)
{
    QString escaped = title;
    return escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
}
