#include "app/nowplayingfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

std::error_code writeAll(int descriptor, std::string_view contents)
{
    while (!contents.empty()) {
        const ssize_t written = ::write(descriptor, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        contents.remove_prefix(std::size_t(written));
    }
    return {};
}

} // namespace

std::error_code replaceFileContents(const std::filesystem::path &path, std::string_view contents)
{
    // Named after the process, so that two programs writing files in one folder never share one.
    std::filesystem::path temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid());

    // Created anew (not reused after a crash of a process with the same number), with the
    // permissions that the user's umask gives a new file.
    ::unlink(temporary.c_str());
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return lastError();
    std::error_code error = writeAll(descriptor, contents);
    if (::close(descriptor) != 0 && !error)
        error = lastError();
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = lastError();
    if (error)
        ::unlink(temporary.c_str());
    return error;
}
