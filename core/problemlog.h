#pragma once

#include <optional>
#include <string>
#include <string_view>

// Tells once each reason why the media center told nothing: a reason that stands cycle after
// cycle is written only when it starts. A cycle without a problem ends the reason, so that the
// same one is told again should it come back.
class ProblemLog
{
public:
    // The line to write for this cycle's problem (empty when there was none), or nothing.
    std::optional<std::string> lineFor(std::string_view problem)
    {
        if (problem == m_standing)
            return std::nullopt;
        m_standing = problem;
        if (problem.empty())
            return std::nullopt;
        return "quillcast: " + m_standing;
    }

private:
    std::string m_standing;
};
