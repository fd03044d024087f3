// Small helpers over the pages' drop-down lists (UTF-16 texts).
#pragma once

#include <windows.h>

#include <string>

// Adds text unless the list already holds exactly that text (case counts).
void addUniqueItem(HWND list, const std::wstring& text);
// Selects the first item that begins with prefix (as the list compares, ignoring case); nothing
// is selected when none does.
void selectItemBeginningWith(HWND list, const std::wstring& prefix);
// The selected item's text, empty when nothing is selected.
std::wstring selectedItemText(HWND list);
