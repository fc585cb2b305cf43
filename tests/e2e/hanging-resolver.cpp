// A library to preload into a program under test: its name lookups of any host under
// "hang.invalid" never end, as with a name server that never answers (a numeric-only lookup,
// which asks no name server, ends as usual). Every such lookup is
// appended as one line to the file that HANGING_RESOLVER_LOG names, when it is set, so that a
// test can count them. While the file that HANGING_RESOLVER_RELEASE names exists, when it is
// set, the name server answers instead: those lookups, held ones included, end at once, finding
// no host of that name. Other lookups go to the system's resolver.

#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints,
                           addrinfo **result)
{
    constexpr std::string_view kHanging = "hang.invalid";
    const bool numericOnly = hints && (hints->ai_flags & AI_NUMERICHOST) != 0;
    if (node && !numericOnly && std::string_view(node).ends_with(kHanging)) {
        if (const char *log = std::getenv("HANGING_RESOLVER_LOG")) {
            if (std::FILE *file = std::fopen(log, "a")) {
                std::fprintf(file, "%s\n", node);
                std::fclose(file);
            }
        }
        const char *release = std::getenv("HANGING_RESOLVER_RELEASE");
        while (!release)
            ::pause();
        while (::access(release, F_OK) != 0)
            ::usleep(20000);
        return EAI_NONAME;
    }
    using Resolve = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
    static const auto system = reinterpret_cast<Resolve>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return system(node, service, hints, result);
}
