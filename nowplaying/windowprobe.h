#pragma once

#include <memory>

// Tells whether XBMC runs on this desktop: a top-level window of class "XBMC" titled "XBMC",
// both compared without regard to letter case, shown or not.
class XbmcWindowProbe
{
public:
    virtual ~XbmcWindowProbe() = default;
    virtual bool xbmcWindowExists() = 0;
};

// The probe of the desktop this program runs on. It follows the desktop's changes between
// calls, so one probe kept for the life of the program asks least of the window system.
std::unique_ptr<XbmcWindowProbe> createXbmcWindowProbe();
