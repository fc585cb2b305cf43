#pragma once

#include <QByteArrayView>
#include <QString>

class QWidget;

// The caption as the window system shows it: UTF-8, an invalid sequence shown as "?", and a
// zero character ending the text.
QString windowTitleText(QByteArrayView caption);

// Sets what other programs read as the window's title to exactly `title`, in one write. This
// goes around Qt, whose titles get the application name when empty and lose "[*]".
void publishWindowTitle(QWidget &window, const QString &title);
