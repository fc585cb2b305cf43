#pragma once

// "hide" anywhere among the arguments, exactly so, starts the program without showing its window.
bool startsHidden(int argc, const char *const *argv);
