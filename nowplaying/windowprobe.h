#pragma once

#include <memory>

enum class MediaCenter
{
    None,
    Xbmc, // a top-level window of class "XBMC" titled "XBMC"
    Kodi, // a top-level window of class "Kodi" titled "Kodi"
};

// Tells which media center runs on this desktop, by its top-level window, shown or not. Class
// and title are compared without regard to letter case. XBMC wins when both run.
class MediaCenterProbe
{
public:
    virtual ~MediaCenterProbe() = default;
    virtual MediaCenter runningMediaCenter() = 0;
};
