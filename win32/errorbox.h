#pragma once

#include <exception>
#include <string_view>

// Shows an error that reached a handler, in a box titled with the executable's file name: OK
// carries on, Cancel ends the program in the ordinary way, so the settings are still saved.
void showErrorBox(std::string_view message);

// Runs one handler. Errors must not travel through the window procedure into Windows, so
// every handler ends here, and what escapes it is shown to the user.
template <typename Handler> void runHandler(Handler &&handler)
{
    try {
        handler();
    } catch (const std::exception &error) {
        showErrorBox(error.what());
    }
}
