#include "nowplaying/windowprobe.h"

#include <windows.h>

namespace {

class Win32XbmcWindowProbe final : public XbmcWindowProbe
{
public:
    bool xbmcWindowExists() override { return FindWindowA("XBMC", "XBMC") != nullptr; }
};

} // namespace

std::unique_ptr<XbmcWindowProbe> createXbmcWindowProbe()
{
    return std::make_unique<Win32XbmcWindowProbe>();
}
