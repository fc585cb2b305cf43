#pragma once

#include "common/startatlogin.h"

#include <optional>
#include <string>
#include <vector>

// The entry at login in memory, shared with the test that hands the form its owner: what it
// holds, what add() and remove() answer, and each call made.
struct StartAtLoginRecord
{
    std::optional<std::string> entry;
    std::optional<std::string> addFault;
    std::optional<std::string> removeFault;
    std::vector<std::string> calls;
};

class FakeStartAtLogin final : public StartAtLogin
{
public:
    explicit FakeStartAtLogin(StartAtLoginRecord &record) : m_record(record) {}

    std::optional<std::string> entry() const override { return m_record.entry; }
    std::optional<std::string> add() override
    {
        m_record.calls.emplace_back("add");
        if (!m_record.addFault)
            m_record.entry = "\"/usr/bin/quillcast\" hide";
        return m_record.addFault;
    }
    std::optional<std::string> remove() override
    {
        m_record.calls.emplace_back("remove");
        if (!m_record.removeFault)
            m_record.entry.reset();
        return m_record.removeFault;
    }

private:
    StartAtLoginRecord &m_record;
};
