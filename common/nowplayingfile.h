#pragma once

#include <optional>
#include <string>
#include <string_view>

// Keeps the now-playing text in a file for readers such as stream overlays: the text as the
// window title shows it, alone, in UTF-8, with no line break after it. Each change replaces the
// whole file in one step, so a reader sees the old text or the new one, never part of one.
class NowPlayingFile
{
public:
    // `path` is UTF-8.
    explicit NowPlayingFile(std::string path) : m_path(std::move(path)) {}

    // Writes the text of `caption` (bytes as the media center sent them) unless the file already
    // holds it from an earlier call. The first write that fails gives the one line to report
    // for the run; every other call gives nothing.
    std::optional<std::string> write(std::string_view caption);

private:
    std::string m_path;
    std::optional<std::string> m_written;
    bool m_failureReported = false;
};

// Replaces the file at `path` (UTF-8) by one holding exactly `contents`, through a new file in
// the same folder that takes its place in one step. Why not, when it failed. One implementation
// per platform.
std::optional<std::string> replaceFileContents(const std::string &path, std::string_view contents);

// Removes the file at `path` (UTF-8); a file that is not there is no failure. Why not, when it
// failed. One implementation per platform.
std::optional<std::string> removeFile(const std::string &path);
