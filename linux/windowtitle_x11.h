#pragma once

#include <QString>

class QWidget;

// Sets what other programs read as the window's title to exactly `title`, in one write. This
// goes around Qt, whose titles get the application name when empty and lose "[*]".
void publishWindowTitle(QWidget &window, const QString &title);
