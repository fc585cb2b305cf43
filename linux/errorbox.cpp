#include "linux/errorbox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

void showErrorBox(const QString &message)
{
    const QString title = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (QMessageBox::critical(nullptr, title, message, QMessageBox::Ok | QMessageBox::Cancel) ==
        QMessageBox::Cancel) {
        // Queued, so that an error met before the event loop runs still ends the program.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
}
