#include "core/windowprobe.h"

#include <windows.h>

namespace {

// FindWindowA looks at top-level windows only, hidden ones included, and compares class and
// title without regard to letter case.
class Win32MediaCenterProbe final : public MediaCenterProbe
{
public:
    MediaCenter runningMediaCenter() override
    {
        if (FindWindowA("XBMC", "XBMC") != nullptr)
            return MediaCenter::Xbmc;
        if (FindWindowA("Kodi", "Kodi") != nullptr)
            return MediaCenter::Kodi;
        return MediaCenter::None;
    }
};

} // namespace

std::unique_ptr<MediaCenterProbe> createMediaCenterProbe()
{
    return std::make_unique<Win32MediaCenterProbe>();
}
