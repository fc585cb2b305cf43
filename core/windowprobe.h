#pragma once

#include "core/nowplaying.h"

#include <memory>

// Tells which media center runs on this desktop, by its top-level window, shown or not: one of
// class "XBMC" titled "XBMC", or of class "Kodi" titled "Kodi". Class and title are compared
// without regard to letter case. XBMC wins when both run.
class MediaCenterProbe
{
public:
    virtual ~MediaCenterProbe() = default;
    virtual MediaCenter runningMediaCenter() = 0;
};

// The probe of the desktop this program runs on. It may follow the desktop's changes between
// calls, so one probe kept for the life of the program asks least of the window system.
std::unique_ptr<MediaCenterProbe> createMediaCenterProbe();
