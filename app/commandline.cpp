#include "app/commandline.h"

#include <algorithm>
#include <cstring>

bool startsHidden(int argc, const char *const *argv)
{
    return std::any_of(argv + std::min(argc, 1), argv + argc,
                       [](const char *argument) { return std::strcmp(argument, "hide") == 0; });
}
