// Pictures of windows for a person to look at: a window's pixels as an RGB PNG file.
#pragma once

#include <windows.h>

#include <string>

// Writes the pixels of window (its client area and children) to path as PNG; false on failure.
bool saveWindowPng(HWND window, const std::string& path);
