// silent-port: prints a loopback port that never answers a connect, and keeps it so until ended,
// so that tests can stand a switched-off machine in for the media center.

#include "silentport.h"

#include <cstdio>
#include <unistd.h>

int main()
{
    const SilentPort port;
    if (port.port() == 0) {
        std::perror("silent-port");
        return 1;
    }
    std::printf("%u\n", unsigned(port.port()));
    std::fflush(stdout);
    while (true)
        ::pause();
}
