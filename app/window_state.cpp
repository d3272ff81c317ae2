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
    if (UrzadzenieOtwarte)
        EnableWindow(hButtonReadData, TRUE);
    if (DaneWTablicy)
        EnableWindow(hButtonSaveFile, TRUE);
    if (UrzadzenieOtwarte & DaneWTablicy)
        EnableWindow(hButtonWriteData, TRUE);
}
