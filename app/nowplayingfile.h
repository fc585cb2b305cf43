#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

// Keeps the now-playing text in a file for readers such as stream overlays: the text as the
// window title shows it, alone, in UTF-8, with no line break after it. Each change replaces the
// whole file in one step, so a reader sees the old text or the new one, never part of one.
class NowPlayingFile
{
public:
    // `path` is UTF-8. The first write that fails is reported on `errors`, once for the run.
    NowPlayingFile(std::string_view path, std::ostream &errors);

    // Writes the text of `caption` (bytes as the media center sent them) unless the file already
    // holds it from an earlier call.
    void write(std::string_view caption);

private:
    std::filesystem::path m_path;
    std::ostream &m_errors;
    std::optional<std::string> m_written;
    bool m_failureReported = false;
};

// Replaces the file at `path` by one holding exactly `contents`, through a new file in the same
// folder that takes its place in one step. One implementation per platform.
std::error_code replaceFileContents(const std::filesystem::path &path, std::string_view contents);
