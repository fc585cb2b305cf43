#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Keeps the picture of what plays in a file, for readers such as a stream's image source: the
// picture's bytes exactly as found, replaced in one step when another picture comes, and no
// file at all while nothing plays or the item has no picture.
class CoverFile
{
public:
    // `path` is UTF-8.
    explicit CoverFile(std::string path) : m_path(std::move(path)) {}

    // Shows `cover`, null for none: called for each new picture. The first call that fails
    // gives the one line to report for the run; every other call gives nothing.
    std::optional<std::string> show(const std::shared_ptr<const std::string> &cover);

private:
    std::string m_path;
    bool m_failureReported = false;
};

// Keeps each picture of what plays in a file of its own name in a folder, for readers that
// know a picture by its name and never look at a name again (desktops showing MPRIS art). The
// copy before is removed, and the last one when the object goes.
class CoverCopies
{
public:
    // Copies are named `namePrefix` followed by a number, inside `folder` (UTF-8).
    CoverCopies(std::string folder, std::string namePrefix)
        : m_folder(std::move(folder)), m_namePrefix(std::move(namePrefix))
    {}
    ~CoverCopies();

    CoverCopies(const CoverCopies &) = delete;
    CoverCopies &operator=(const CoverCopies &) = delete;

    // Copies `cover`, unless the copy shows those bytes already, and tells its path; empty for
    // none, or when the copy cannot be written.
    const std::string &show(const std::shared_ptr<const std::string> &cover);

private:
    std::string m_folder;
    std::string m_namePrefix;
    std::uint64_t m_copies = 0;
    std::shared_ptr<const std::string> m_shown;
    std::string m_path;
};
