/*
 * Works on the lists purely through window messages and keeps no state of its own; a failed text
 * read gives an empty string.
 */
#include "combo_list.h"

#include <vector>

namespace {

std::wstring itemText(HWND list, LRESULT index) {
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) return {};
    // CB_GETLBTEXTLEN leaves out the terminating null, hence the extra character.
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
    if (SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data())) == CB_ERR)
        return {};
    return text.data();
}

}  // namespace

void addUniqueItem(HWND list, const std::wstring& text) {
    const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    // Compared here because the list's own CB_FINDSTRINGEXACT search ignores case.
    for (LRESULT i = 0; i < count; ++i)
        if (itemText(list, i) == text) return;
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void selectItemBeginningWith(HWND list, const std::wstring& prefix) {
    // Starting at -1 searches from the first item; setting the selection to -1 clears it.
    const LRESULT found =
        SendMessageW(list, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(prefix.c_str()));
    SendMessageW(list, CB_SETCURSEL, found == CB_ERR ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(found), 0);
}

std::wstring selectedItemText(HWND list) {
    const LRESULT selected = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR) return {};
    return itemText(list, selected);
}
