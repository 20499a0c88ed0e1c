// <windows.h> as every Windows file of the project includes it: without the APIs that are rarely
// used (WIN32_LEAN_AND_MEAN) and without the min and max macros, which break std::min and
// std::max (NOMINMAX). Nothing on other platforms.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
