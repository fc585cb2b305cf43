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

// The probe of the desktop this program runs on.
std::unique_ptr<XbmcWindowProbe> createXbmcWindowProbe();
