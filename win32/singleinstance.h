#pragma once

#include "common/startup.h"

#include <windows.h>

#include <memory>

// One Quillcast per user session, through the mutex `Local\Quillcast`, which Windows lets go when
// the process ends however it ends. A later start posts the running one's window to show itself
// or its settings window.
class SingleInstance final : public SessionInstance
{
public:
    SingleInstance();

    bool anotherRuns() const override { return m_anotherRuns; }
    std::optional<std::string> ask(SecondStart::Ask what) override;

private:
    struct HandleCloser
    {
        void operator()(HANDLE handle) const { CloseHandle(handle); }
    };

    std::unique_ptr<void, HandleCloser> m_mutex;
    bool m_anotherRuns;
};
