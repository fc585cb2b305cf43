#pragma once

#include <QByteArrayView>
#include <QString>

class QWidget;

// The caption as the window system shows it: UTF-8, an invalid sequence shown as "?", and a
// zero character ending the text.
QString windowTitleText(QByteArrayView caption);

// Sets what other programs read as the window's title to exactly `title`, without the
// application-name fallback or the "[*]" placeholder that Qt applies to titles.
void publishWindowTitle(QWidget &window, const QString &title);

// The same title, phrased so that Qt's placeholder processing gives it back unchanged.
QString titleEscapedForQt(const QString &title);
