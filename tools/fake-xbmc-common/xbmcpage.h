/*
 * Gives both fakes two compile-time constants to share, with no functions and no state: a request
 * target that they compare whole, query included, and the page they send with 200 OK when no reply
 * file is named.
 */
#pragma once

#include <string_view>

// XBMC's web server as both fakes play it: the page asked for, and what XBMC answers there
// while it plays a song.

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
