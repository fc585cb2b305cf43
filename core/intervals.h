#pragma once

#include <chrono>

// How often Quillcast looks, and how long it waits: every pace of the program in one place.

// A poll cycle starts this long after the last one ended, while polling runs.
inline constexpr std::chrono::milliseconds kPollInterval{1000};

// How long one wait for the next bytes from XBMC may last; a slow but steady peer is no failure.
inline constexpr std::chrono::milliseconds kReplyWaitLimit{90000};

// Kodi may run on another machine, which may be off or slow: one exchange with its web server,
// or one connect to its TCP interface, must end in time.
inline constexpr std::chrono::seconds kKodiConnectLimit{3};
inline constexpr std::chrono::seconds kKodiReplyWait{5};
inline constexpr std::chrono::seconds kKodiExchangeLimit{10};

// Kodi's window appears about 1.5 s before its TCP interface answers, and outlives it when Kodi
// quits. Its web server is asked instead only once the TCP interface has refused for this long
// while the window stood: asked in that gap, it refuses too, and its advice to turn it on would
// be false.
inline constexpr std::chrono::seconds kKodiTcpRefusalGrace{5};

// Kodi answers within milliseconds on its TCP interface; one that says nothing for this long is
// gone.
inline constexpr std::chrono::seconds kAnswerWait{5};
// Kodi says nothing when a radio station moves to its next song, so while a stream from the
// internet plays it is asked this often.
inline constexpr std::chrono::seconds kStreamAskInterval{5};
// The least time between two requests: a storm of notifications costs at most one request for
// each such span, while a single notification is asked about at once.
inline constexpr std::chrono::milliseconds kShortestAskGap{20};
// Kodi tells of a change before all its labels show it: asked at once, Kodi 20.1 may still name
// the song before, or a song stopped a moment ago as playing, and then tells nothing more. So it
// is asked once more this long after the last notification of a change.
inline constexpr std::chrono::milliseconds kConfirmDelay{500};

// Kodi 20.1 tells a song as playing from its start some 2 s before its time starts to move, and
// tells nothing when it does; on a loaded machine its time may stand still again a moment after
// it first moved. While an answer within kStartWatch of a change tells the song short of
// kSteadyPosition, Kodi is asked again after kConfirmDelay, so that the position shown follows
// Kodi's once it moves steadily.
inline constexpr std::chrono::seconds kStartWatch{5};
inline constexpr std::chrono::seconds kSteadyPosition{1};

// How long a wait on Kodi's TCP interface lasts when nothing is expected by a time of its own:
// the wakeup ends it sooner whenever the poller has something else to do.
inline constexpr std::chrono::hours kIdleWait{1};

// How long the program's end waits for the poller's thread before leaving it behind: only a
// name lookup, which nothing can interrupt, takes longer to end.
inline constexpr std::chrono::milliseconds kEndWait{300};

// The overlay's web server: a client has this long to send its request, and one that follows
// the events hears at least this often that the server is still there.
inline constexpr std::chrono::seconds kOverlayRequestLimit{10};
inline constexpr std::chrono::seconds kOverlayKeepAliveInterval{15};
// After an answer that ends the connection, what the client still sends is read and dropped
// for at most this long, so that closing does not throw the answer away; a whole answer the
// client does not take in this long is dropped too.
inline constexpr std::chrono::seconds kOverlayLingerLimit{2};
inline constexpr std::chrono::seconds kOverlayAnswerLimit{30};
// Discord, when it is not running or has closed, is looked for again this often.
inline constexpr std::chrono::seconds kDiscordLookInterval{10};
// Discord answers the handshake at once; a peer that has not within this long is not Discord.
inline constexpr std::chrono::seconds kDiscordHandshakeWait{5};
// Discord takes one activity update per this span from a program, and drops the rest.
inline constexpr std::chrono::seconds kDiscordUpdateGap{15};
// The first activity of a new item waits at most this long for Kodi to tell the item's course.
inline constexpr std::chrono::seconds kDiscordCourseWait{3};
// A clear, or the item shown losing its bar, waits this long before it takes the update: at a
// change of item Kodi 20.1 tells a stop, and some 0.1 s later the next item's play, and its
// answers between the two may still name the item before, paused or standing.
inline constexpr std::chrono::seconds kDiscordSettleWait{2};
