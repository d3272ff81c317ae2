; The Polish installer of the utility, built by scripts/make-dist with
; Debian's makensis:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0 -DVERSION4=1.0.0.0 -DSTAGE=<folder> -DOUTFILE=<setup.exe> installer.nsi
; STAGE holds x64\ and x86\ (each: qt52804.exe, FTChipID.dll,
; com\FTD2XX.dll), instrukcja.html and com-CZYTAJ.txt.
; -DSIGN_COMMAND=<program> signs the installer and the uninstaller it
; writes: makensis runs "<program> FILE" on each once it is made and stops
; when that fails (make dist passes scripts/release/sign-windows-file).
;
; 64-bit Windows Vista and later get the 64-bit program in Program Files,
; any other Windows (64-bit XP and Server 2003 too: the 64-bit program needs
; Vista) the 32-bit one, each with our chip-ID library beside it (the maker's driver
; package brings only FTD2XX.dll). The demo's simulated driver is not in
; the installer at all, so it can never land beside the program. The
; bridge goes into the com\ subfolder, as in the zip packages. /S installs without a question,
; /D=folder (last) chooses the folder.
Unicode true
SetCompressor /SOLID lzma
; No file times in the installer: two builds of one commit are the same file.
SetDateSave off
RequestExecutionLevel admin
ManifestSupportedOS all
!ifdef SIGN_COMMAND
  !finalize '"${SIGN_COMMAND}" "%1"' = 0
  !uninstfinalize '"${SIGN_COMMAND}" "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include x64.nsh
!include WinVer.nsh

!define PRODUCT "QT52804-WH Program narzędziowy"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QT52804"
!define MENU_FOLDER "$SMPROGRAMS\QT52804-WH"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=1045 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1045 "FileDescription" "Instalator programu narzędziowego zamka QT52804-WH"
VIAddVersionKey /LANG=1045 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1045 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1045 "CompanyName" "QT52804"
VIAddVersionKey /LANG=1045 "LegalCopyright" "QT52804"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\qt52804.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\instrukcja.html"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Pokaż instrukcję"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Polish"

; 1 where the 64-bit program runs: 64-bit Windows, Vista or later.
Var Program64

!macro ChooseProgram
  StrCpy $Program64 0
  ${If} ${RunningX64}
  ${AndIf} ${AtLeastWinVista}
    StrCpy $Program64 1
    SetRegView 64
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext all
  !insertmacro ChooseProgram
  ; /D= given on the command line comes first.
  ${If} $INSTDIR == ""
    ${If} $Program64 == 1
      StrCpy $INSTDIR "$PROGRAMFILES64\QT52804"
    ${Else}
      StrCpy $INSTDIR "$PROGRAMFILES\QT52804"
    ${EndIf}
    ; A 32-bit installer takes Program Files from the registry as it stands,
    ; and a system may keep it as "%SystemDrive%\Program Files (x86)" (Wine's
    ; 64-bit XP does): unexpanded, that is a relative folder, and the files
    ; went nowhere while the shortcuts were made.
    ExpandEnvStrings $INSTDIR $INSTDIR
  ${EndIf}
FunctionEnd

Section "Program"
  SetOutPath "$INSTDIR"
  ${If} $Program64 == 1
    File "/oname=qt52804.exe" "${STAGE}/x64/qt52804.exe"
    File "/oname=FTChipID.dll" "${STAGE}/x64/FTChipID.dll"
  ${Else}
    File "/oname=qt52804.exe" "${STAGE}/x86/qt52804.exe"
    File "/oname=FTChipID.dll" "${STAGE}/x86/FTChipID.dll"
  ${EndIf}
  File "/oname=instrukcja.html" "${STAGE}/instrukcja.html"

  SetOutPath "$INSTDIR\com"
  ${If} $Program64 == 1
    File "/oname=FTD2XX.dll" "${STAGE}/x64/com/FTD2XX.dll"
  ${Else}
    File "/oname=FTD2XX.dll" "${STAGE}/x86/com/FTD2XX.dll"
  ${EndIf}
  File "/oname=CZYTAJ.txt" "${STAGE}/com-CZYTAJ.txt"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\odinstaluj.exe"

  CreateDirectory "${MENU_FOLDER}"
  CreateShortcut "${MENU_FOLDER}\${PRODUCT}.lnk" "$INSTDIR\qt52804.exe"
  CreateShortcut "${MENU_FOLDER}\Instrukcja.lnk" "$INSTDIR\instrukcja.html"
  CreateShortcut "${MENU_FOLDER}\Odinstaluj.lnk" "$INSTDIR\odinstaluj.exe"
  ; The diagnostic report, made on the desktop of whoever starts it.
  CreateShortcut "${MENU_FOLDER}\Raport diagnostyczny.lnk" "$INSTDIR\qt52804.exe" "/raport"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "QT52804"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qt52804.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\odinstaluj.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\odinstaluj.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetShellVarContext all
  !insertmacro ChooseProgram
FunctionEnd

; Everything the installer put there goes, and the bridge copied beside the
; program as the guide says; the user's key files stay, and with them the
; folder (RMDir without /r removes only an empty one). The chip-ID library
; of an earlier version's com\ goes too.
Section "Uninstall"
  Delete "$INSTDIR\qt52804.exe"
  Delete "$INSTDIR\instrukcja.html"
  Delete "$INSTDIR\FTD2XX.dll"
  Delete "$INSTDIR\FTChipID.dll"
  Delete "$INSTDIR\com\FTD2XX.dll"
  Delete "$INSTDIR\com\FTChipID.dll"
  Delete "$INSTDIR\com\CZYTAJ.txt"
  RMDir "$INSTDIR\com"
  Delete "$INSTDIR\odinstaluj.exe"
  RMDir "$INSTDIR"

  Delete "${MENU_FOLDER}\${PRODUCT}.lnk"
  Delete "${MENU_FOLDER}\Instrukcja.lnk"
  Delete "${MENU_FOLDER}\Odinstaluj.lnk"
  Delete "${MENU_FOLDER}\Raport diagnostyczny.lnk"
  RMDir "${MENU_FOLDER}"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
