#include "device_choice.h"

#include <cstdio>
#include <cstdlib>

#include "FTCHIPIDMODULE.h"
#include "FTD2XXMODULE.h"
#include "../app/main.h"
#include "../app/resource.h"

DWORD iDevice;
int ret;

static const unsigned long LOCK_BAUD_RATE = 9600;
static const DWORD BREAK_PULSE_MS = 100; // the lock wakes up on a break before its first command

int OpenDevice(unsigned long baud)
{
    if (DeviceIsOpen)
        ft_Close(ftHandle);
    ftStatus = ft_Open((int)iDevice, &ftHandle);
    DeviceIsOpen = 1;
    if (ftStatus != FT_OK) {
        DeviceIsOpen = 0;
        return -1;
    }
    ftStatus = ft_SetBaudRate(ftHandle, baud);
    if (ftStatus != FT_OK)
        return -3;
    ft_SetBreakOn(ftHandle);
    Sleep(BREAK_PULSE_MS);
    ft_SetBreakOff(ftHandle);
    return 0;
}

// Fills the list with one row per device the driver reports; false when the
// dialog has been ended with a report.
static bool ListDevices(HWND hwndDlg)
{
    DWORD count = 0;
    ftStatus = ft_CreateDeviceInfoList(&count);
    if (ftStatus != FT_OK) {
        ShowError(hwndDlg, "Błąd w procedurze wykrycia podłączonych urządzeń");
        return false;
    }
    if (count == 0) {
        ShowError(hwndDlg, "Nie wykryto FT232RL lub FT245RL");
        return false;
    }
    char caption[100];
    std::snprintf(caption, sizeof(caption), "Wybierz interfejs USB - liczba wykrytych urządzeń: %d", (int)count);
    SetWindowTextA(hwndDlg, caption);

    DWORD allocated = count;
    FT_DEVICE_LIST_INFO_NODE *nodes =
        static_cast<FT_DEVICE_LIST_INFO_NODE *>(std::calloc(allocated, sizeof(FT_DEVICE_LIST_INFO_NODE)));
    if (nodes != NULL)
        ftStatus = ft_GetDeviceInfoList(nodes, &count);
    if (nodes == NULL || ftStatus != FT_OK) {
        std::free(nodes);
        ShowError(hwndDlg, "Błąd w procedurze pobierania numeru seryjnego urządzenia");
        return false;
    }

    HWND list = GetDlgItem(hwndDlg, IDC_DEVICE_LIST);
    for (DWORD i = 0; i < count && i < allocated; i++) {
        // A failed query must not show the previous device's ID.
        unsigned long chipId = 0;
        ftid_GetDeviceChipID(i, &chipId);
        // The fields need not end with a zero byte: read each only within its size.
        char row[128];
        std::snprintf(row, sizeof(row), "SN: %.16s: %.64s, ID: %08lX", nodes[i].SerialNumber,
                      nodes[i].Description, chipId);
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)row);
    }
    std::free(nodes);
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    return true;
}

static void ChooseSelectedDevice(HWND hwndDlg)
{
    LRESULT selected = SendDlgItemMessageA(hwndDlg, IDC_DEVICE_LIST, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR) {
        // An empty list: there is no device to open.
        ShowError(hwndDlg, "Błąd otwarcia urządzenia - sprawdź czy urządzenie jest podłączone");
        return;
    }
    iDevice = (DWORD)selected;
    ret = OpenDevice(LOCK_BAUD_RATE);
    if (ret < 0) {
        ShowError(hwndDlg, "Błąd otwarcia urządzenia - sprawdź czy urządzenie jest podłączone");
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
        if (DeviceIsOpen) {
            ft_Close(ftHandle);
            DeviceIsOpen = 0;
        }
        if (!ListDevices(hwndDlg))
            EndDialog(hwndDlg, IDCANCEL);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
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
