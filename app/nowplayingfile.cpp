#include "app/nowplayingfile.h"

namespace {

std::filesystem::path pathFromUtf8(std::string_view path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string utf8Of(const std::filesystem::path &path)
{
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

} // namespace

NowPlayingFile::NowPlayingFile(std::string_view path, std::ostream &errors)
    : m_path(pathFromUtf8(path)), m_errors(errors)
{}

void NowPlayingFile::write(std::string_view text)
{
    if (m_written == text)
        return;
    if (const std::error_code error = replaceFileContents(m_path, text)) {
        if (!m_failureReported) {
            m_failureReported = true;
            m_errors << "Quillcast: cannot write the now-playing file " << utf8Of(m_path) << ": "
                     << error.message() << '\n'
                     << std::flush;
        }
        return;
    }
    m_written = text;
}
