#include "common/nowplayingfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Why the last call failed; taken at once, before another call changes errno.
std::string lastError()
{
    return std::strerror(errno);
}

std::optional<std::string> writeAll(int descriptor, std::string_view contents)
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
    return std::nullopt;
}

} // namespace

std::optional<std::string> replaceFileContents(const std::string &path, std::string_view contents)
{
    // Named after the process, so that two programs writing files in one folder never share one.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());

    // Created anew (not reused after a crash of a process with the same number), with the
    // permissions that the user's umask gives a new file.
    ::unlink(temporary.c_str());
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return lastError();
    std::optional<std::string> error = writeAll(descriptor, contents);
    if (::close(descriptor) != 0 && !error)
        error = lastError();
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = lastError();
    if (error)
        ::unlink(temporary.c_str());
    return error;
}

std::optional<std::string> removeFile(const std::string &path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return lastError();
    return std::nullopt;
}
