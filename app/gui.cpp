#include "gui.h"

#include "resource.h"

HWND hText_Info;
HWND hButtonReadData;
HWND hButtonWriteData;
HWND hButtonSaveFile;
HWND hButtonCompareData;
HWND hTableSource;

static HWND mainWindow;

HWND MainWindow()
{
    return mainWindow;
}

void guiInit(HWND hwndDlg)
{
    mainWindow = hwndDlg;
    hText_Info = GetDlgItem(hwndDlg, IDC_HEX_VIEW);
    hButtonSaveFile = GetDlgItem(hwndDlg, IDC_SAVE_FILE);
    hButtonWriteData = GetDlgItem(hwndDlg, IDC_WRITE_LOCK);
    hButtonReadData = GetDlgItem(hwndDlg, IDC_READ_LOCK);
    hButtonCompareData = GetDlgItem(hwndDlg, IDC_COMPARE_LOCK);
    hTableSource = GetDlgItem(hwndDlg, IDC_TABLE_SOURCE);
}
