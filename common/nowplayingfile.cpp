#include "common/nowplayingfile.h"

#include "common/windowtitle.h"

std::optional<std::string> NowPlayingFile::write(std::string_view caption)
{
    std::string text = windowTitleUtf8(caption);
    if (m_written == text)
        return std::nullopt;
    if (const std::optional<std::string> error = replaceFileContents(m_path, text)) {
        if (m_failureReported)
            return std::nullopt;
        m_failureReported = true;
        return "Quillcast: cannot write the now-playing file " + m_path + ": " + *error;
    }
    m_written = std::move(text);
    return std::nullopt;
}
