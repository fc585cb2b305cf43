#pragma once

#include <initializer_list>
#include <string_view>

// XBMC's web server as both fakes play it: the page asked for, what XBMC answers there while it
// plays a song, and the commands it takes.

inline constexpr std::string_view kCurrentlyPlayingTarget =
    "/xbmcCmds/xbmcHttp?command=getcurrentlyplaying";

// The literals join into one page whose lines end in a bare LF. Its numbers agree: 03:12 is 192 s
// and 10:19 is 619 s, and 192 / 619 gives the 31 percent. The Kodi fake repeats that length as
// 619000 ms, so change both together.
inline constexpr std::string_view kExamplePage = "<html>\n"
                                                 "<li>Filename:smb://mediabox/music/Nina Simone/"
                                                 "Pastel Blues/07 Sinnerman.flac\n"
                                                 "<li>PlayStatus:Playing\n"
                                                 "<li>SongNo:6\n"
                                                 "<li>Type:Audio\n"
                                                 "<li>Title:Sinnerman\n"
                                                 "<li>Track:7\n"
                                                 "<li>Artist:Nina Simone\n"
                                                 "<li>Album:Pastel Blues\n"
                                                 "<li>Genre:Jazz\n"
                                                 "<li>Year:1965\n"
                                                 "<li>Bitrate:1411\n"
                                                 "<li>Samplerate:44\n"
                                                 "<li>Time:03:12\n"
                                                 "<li>Duration:10:19\n"
                                                 "<li>Percentage:31\n"
                                                 "<li>File size:70123456\n"
                                                 "<li>Changed:False\n"
                                                 "</html>\n";

// The commands of XBMC's HTTP interface that Quillcast sends for the desktop's media controls,
// and XBMC's answer once it has done one.
inline constexpr std::string_view kCommandTargetPrefix = "/xbmcCmds/xbmcHttp?command=";
inline constexpr std::string_view kCommandDone = "<html>\n<li>OK\n</html>\n";

inline bool isMediaCommand(std::string_view target)
{
    if (!target.starts_with(kCommandTargetPrefix))
        return false;
    target.remove_prefix(kCommandTargetPrefix.size());
    for (const std::string_view bare : {"Pause", "Stop", "PlayNext", "PlayPrev"}) {
        if (target == bare)
            return true;
    }
    for (const std::string_view withArgument : {"SeekPercentage(", "SetVolume("}) {
        if (target.starts_with(withArgument) && target.size() > withArgument.size() + 1 &&
            target.ends_with(')'))
            return true;
    }
    return false;
}
