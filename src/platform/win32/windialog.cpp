/*
 * Runs a modal dialog over one dialogstate that lives on settingsdialog's stack. The stored
 * settings are read into it first, WM_INITDIALOG keeps its address in the dialog and fills the
 * controls from it, and OK takes the controls back through the checks in take. Only values that
 * pass are written to the registry and close the dialog; a refused one leaves it open for mending.
 * Cancel drops the state unwritten.
 */
#include "platform/win32/windialog.h"

#include <windows.h>
#include <commdlg.h>

#include <cstring>

#include "platform/win32/dialogids.h"
#include "platform/win32/winsettings.h"

namespace {

const char* const title = "WAD Walker";

struct scalingname {
    scaling value;
    const char* shown;
};
// take uses the box's selection as an index into this table, so the box must list the rows in this
// order.
const scalingname scalings[] = {
    {scaling::sharp, "Sharp: even pixels, their edges blended"},
    {scaling::nearest, "Nearest: whole screen pixels only"},
};

void fill(HWND dlg, const saversettings& set) {
    SetDlgItemTextA(dlg, IDC_IWAD, set.iwad);
    SendDlgItemMessageA(dlg, IDC_IWAD, EM_LIMITTEXT, settingspathsize - 1, 0);
    SetDlgItemInt(dlg, IDC_DELAY, set.delay, FALSE);
    SetDlgItemInt(dlg, IDC_CHANGE, set.change, FALSE);
    // Five digits are enough for 65535 but also let 99999 through, so take still checks the range.
    SendDlgItemMessageA(dlg, IDC_DELAY, EM_LIMITTEXT, 5, 0);
    SendDlgItemMessageA(dlg, IDC_CHANGE, EM_LIMITTEXT, 5, 0);
    CheckDlgButton(dlg, IDC_BEASTS, set.beasts ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, IDC_BACKDROPS, set.backdrops ? BST_CHECKED : BST_UNCHECKED);
    for (const scalingname& s : scalings) {
        const LRESULT at = SendDlgItemMessageA(dlg, IDC_SCALING, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.shown));
        if (s.value == set.scale)
            SendDlgItemMessageA(dlg, IDC_SCALING, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
}

// Says what is wrong and puts the keyboard on the control to mend; always false.
bool refuse(HWND dlg, int control, const char* why) {
    MessageBoxA(dlg, why, title, MB_OK | MB_ICONWARNING);
    HWND c = GetDlgItem(dlg, control);
    // WM_NEXTDLGCTL rather than SetFocus lets the dialog manager keep its default button right;
    // TRUE says that wParam is a window handle.
    SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), TRUE);
    return false;
}

// The dialog's values into set, each checked; false (with the reason shown) for a wrong one.
bool take(HWND dlg, saversettings& set) {
    // The path lands in set even if a later check refuses; the caller must not store set unless
    // this returns true.
    GetDlgItemTextA(dlg, IDC_IWAD, set.iwad, sizeof set.iwad);
    BOOL ok = FALSE;
    const UINT delay = GetDlgItemInt(dlg, IDC_DELAY, &ok, FALSE);
    // ok is false for an empty box or text that is not a number, which a returned 0 alone could
    // not tell from a typed 0.
    if (!ok || delay > 65535)
        return refuse(dlg, IDC_DELAY, "The delay is a number of milliseconds from 0 to 65535.");
    const UINT change = GetDlgItemInt(dlg, IDC_CHANGE, &ok, FALSE);
    if (!ok || change < 1 || change > 65535)
        return refuse(dlg, IDC_CHANGE, "The frames before new graphics are a number from 1 to 65535.");
    const bool beasts = IsDlgButtonChecked(dlg, IDC_BEASTS) == BST_CHECKED;
    const bool backdrops = IsDlgButtonChecked(dlg, IDC_BACKDROPS) == BST_CHECKED;
    if (!beasts && !backdrops)
        return refuse(dlg, IDC_BEASTS, "Show the beasts, the backdrops or both.");
    set.delay = static_cast<uint16_t>(delay);
    set.change = static_cast<uint16_t>(change);
    set.beasts = beasts;
    set.backdrops = backdrops;
    const LRESULT at = SendDlgItemMessageA(dlg, IDC_SCALING, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives CB_ERR, which is -1, when nothing is selected; set then keeps its
    // scaling.
    if (at >= 0 && at < static_cast<LRESULT>(sizeof scalings / sizeof scalings[0]))
        set.scale = scalings[at].value;
    return true;
}

void browse(HWND dlg) {
    char file[settingspathsize] = "";
    GetDlgItemTextA(dlg, IDC_IWAD, file, sizeof file);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dlg;
    // Pairs of shown name and pattern, each ended by a null; the literal's own terminator adds the
    // second null that ends the list.
    ofn.lpstrFilter = "DOOM data files (*.wad)\0*.wad;*.WAD\0All files\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrTitle = "Choose the IWAD";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&ofn))
        SetDlgItemTextA(dlg, IDC_IWAD, file);
}

struct dialogstate {
    saversettings set;
    bool stored = true;
};

INT_PTR CALLBACK dialogproc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    // Null until WM_INITDIALOG has stored it, as some messages come earlier; only IDOK uses it.
    dialogstate* st = reinterpret_cast<dialogstate*>(GetWindowLongPtrA(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dlg, DWLP_USER, lp);
        fill(dlg, reinterpret_cast<dialogstate*>(lp)->set);
        return TRUE;  // the keyboard on the first control
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case IDC_BROWSE:
            browse(dlg);
            return TRUE;
        case IDOK:
            if (take(dlg, st->set)) {
                st->stored = writesettings(st->set);
                if (!st->stored)
                    MessageBoxA(dlg, "The settings could not be stored in the registry.", title, MB_OK | MB_ICONERROR);
                EndDialog(dlg, IDOK);
            }
            return TRUE;
        case IDCANCEL:
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

}  // namespace

int settingsdialog(uint64_t owner) {
    dialogstate st;
    readsettings(st.set);
    HWND parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(owner));
    // A window that has gone would make DialogBoxParamA fail, so the dialog then opens without an
    // owner.
    if (parent && !IsWindow(parent))
        parent = nullptr;
    const INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SETTINGS), parent, dialogproc,
                                      reinterpret_cast<LPARAM>(&st));
    // IDOK is 1 and IDCANCEL 2, while a failure to show the dialog gives 0 or -1. After Cancel,
    // stored is still true, so the result is 0.
    if (r <= 0)
        return 1;
    return st.stored ? 0 : 1;
}
