#pragma once

#include <QString>

#include <exception>

// Shows an error that reached a handler: OK carries on, Cancel shuts the program down in the
// ordinary way, so the settings are still saved.
void showErrorBox(const QString &message);

// Runs one event handler. Errors must not travel through Qt's event dispatch, so every handler
// ends here, and what escapes it is shown to the user.
template <typename Handler> void runHandler(Handler &&handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        showErrorBox(QString::fromUtf8(error.what()));
    }
}
