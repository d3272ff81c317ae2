// Resource and control identifiers.
#pragma once

#define IDD_MAIN 101
#define IDD_CHOOSE_DEVICE 103
#define IDI_APP 1202

// Main window (dialog 101).
#define IDC_CHOOSE_DEVICE 40000
#define IDC_LOAD_FILE 40001
#define IDC_READ_LOCK 40002
#define IDC_WRITE_LOCK 40003
#define IDC_HEX_VIEW 40004
#define IDC_COMPARE_LOCK 40005
#define IDC_TABLE_SOURCE 40006
#define IDC_SAVE_FILE 40024

// The main window's system menu: "Raport diagnostyczny...". A system-menu
// command: Windows keeps the low four bits of its identifiers for itself.
#define IDM_DIAGNOSTIC_REPORT 0x5210

// Device choice dialog (dialog 103).
#define IDC_DEVICE_LIST 40000
