#include "window_state.h"

#include "gui.h"
#include "polish_text.h"

HICON hIcon;

int UrzadzenieOtwarte;
int DaneWTablicy;

void ShowError(HWND owner, const char *text)
{
    PolishMessageBox(owner, text, "Błąd", MB_OK | MB_ICONERROR);
}

void AktualizujKontrolki()
{
    EnableWindow(hButtonReadData, UrzadzenieOtwarte ? TRUE : FALSE);
    EnableWindow(hButtonSaveFile, DaneWTablicy ? TRUE : FALSE);
    EnableWindow(hButtonWriteData, (UrzadzenieOtwarte & DaneWTablicy) ? TRUE : FALSE);
    // A lock is compared with the table whenever the table could be written into it.
    EnableWindow(hButtonCompareData, (UrzadzenieOtwarte & DaneWTablicy) ? TRUE : FALSE);
}
