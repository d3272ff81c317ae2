#include "device_dialog.h"

#include <cstdio>

#include "polish_text.h"
#include "resource.h"
#include "store_wait.h"
#include "window_state.h"
#include "../link/interface_list.h"
#include "../link/open_device.h"

int ret;

static const char OPEN_FAILED[] = "Błąd otwarcia urządzenia - sprawdź czy urządzenie jest podłączone";

// A row is the driver's serial number and description between the row's
// own ASCII words. The driver, an ANSI library, gives its texts in the
// system's ANSI code page (the serial-port bridge takes its port names from
// the system that way), so that is the code page they are read in.
static void AddInterfaceRow(const char *row, void *list)
{
    wchar_t wide[128];
    int length = MultiByteToWideChar(CP_ACP, 0, row, -1, wide, sizeof(wide) / sizeof(wide[0]));
    if (length == 0)
        wide[0] = L'\0';
    SendMessageW(static_cast<HWND>(list), LB_ADDSTRING, 0, (LPARAM)wide);
}

// Fills the list with one row per interface; false when the dialog must end
// (the reason has been reported).
static bool ShowInterfaces(HWND hwndDlg)
{
    HWND list = GetDlgItem(hwndDlg, IDC_DEVICE_LIST);
    const RowReceiver intoList = {AddInterfaceRow, list};
    ListSummary interfaces = ListInterfaceRows(intoList);
    if (interfaces.detected > 0) {
        char caption[100];
        std::snprintf(caption, sizeof(caption), "Wybierz interfejs USB - liczba wykrytych urządzeń: %d",
                      (int)interfaces.detected);
        SetPolishWindowText(hwndDlg, caption);
    }
    switch (interfaces.outcome) {
    case LIST_DETECTION_FAILED:
        ShowError(hwndDlg, "Błąd w procedurze wykrycia podłączonych urządzeń");
        return false;
    case LIST_NONE:
        ShowError(hwndDlg, "Nie wykryto FT232RL lub FT245RL");
        return false;
    case LIST_NODES_FAILED:
        ShowError(hwndDlg, "Błąd w procedurze pobierania numeru seryjnego urządzenia");
        return false;
    case LIST_OK:
        break;
    }
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    return true;
}

static void ChooseSelectedDevice(HWND hwndDlg)
{
    LRESULT selected = SendDlgItemMessageA(hwndDlg, IDC_DEVICE_LIST, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR) {
        // An empty list: there is no device to open.
        ShowError(hwndDlg, OPEN_FAILED);
        return;
    }
    iDevice = (DWORD)selected;
    ret = OpenDevice(LOCK_BAUD_RATE);
    if (ret < 0) {
        // An interface whose speed could not be set cannot talk to the lock:
        // it is closed before the user hears of it, not left to the next choice.
        CloseDevice();
        ShowError(hwndDlg, OPEN_FAILED);
        return;
    }
    UrzadzenieOtwarte = 1;
    EndDialog(hwndDlg, IDOK);
}

INT_PTR CALLBACK DlgProc_OpenFtdiDevice(HWND hwndDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (uMsg) {
    case WM_INITDIALOG:
        SendMessageA(hwndDlg, WM_SETICON, ICON_SMALL, (LPARAM)hIcon);
        // From here on no device is open until one is chosen, and the lock
        // buttons say so, whatever the dialog's end.
        CloseDevice();
        UrzadzenieOtwarte = 0;
        AktualizujKontrolki();
        if (!ShowInterfaces(hwndDlg))
            EndDialog(hwndDlg, IDCANCEL);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            ChooseSelectedDevice(hwndDlg);
            break;
        case IDC_DEVICE_LIST:
            // A double click on a row chooses it, as in every list of a dialog.
            if (HIWORD(wParam) == LBN_DBLCLK)
                ChooseSelectedDevice(hwndDlg);
            break;
        case IDCANCEL:
            EndDialog(hwndDlg, IDCANCEL);
            break;
        }
        return TRUE;
    }
    return FALSE;
}

void ChooseDevice(HWND mainWindow)
{
    // The dialog closes the interface and the chip-ID library opens each
    // one it lists: not while the lock stores a table just written.
    WaitWhileLockStores();
    // Wide, as the main window: the template's texts reach the screen as they are stored.
    DialogBoxParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(IDD_CHOOSE_DEVICE), mainWindow,
                    DlgProc_OpenFtdiDevice, 0);
    AktualizujKontrolki();
}
