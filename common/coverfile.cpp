#include "common/coverfile.h"

#include "common/nowplayingfile.h"
#include "core/nowplaying.h"

std::optional<std::string> CoverFile::show(const std::shared_ptr<const std::string> &cover)
{
    const std::optional<std::string> error =
        cover ? replaceFileContents(m_path, *cover) : removeFile(m_path);
    if (error) {
        if (m_failureReported)
            return std::nullopt;
        m_failureReported = true;
        return "Quillcast: cannot " + std::string(cover ? "write" : "remove") + " the cover file " +
               m_path + ": " + *error;
    }
    return std::nullopt;
}

CoverCopies::~CoverCopies()
{
    if (!m_path.empty())
        removeFile(m_path);
}

const std::string &CoverCopies::show(const std::shared_ptr<const std::string> &cover)
{
    if (samePicture(m_shown, cover))
        return m_path;
    if (!m_path.empty())
        removeFile(m_path);
    m_path.clear();
    m_shown = cover;
    if (cover) {
        std::string path = m_folder + '/' + m_namePrefix + std::to_string(++m_copies);
        if (!replaceFileContents(path, *cover))
            m_path = std::move(path);
    }
    return m_path;
}
