// The program file's resources, read as Windows reads them: both dialog
// templates control by control, the icon, the manifest and the version.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::string WinePath(std::string path)
{
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path[0] == '\\' ? "Z:" + path : path;
}

class ProgramFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module = LoadLibraryExA(WinePath(QT52804_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    static HMODULE module;
};
HMODULE ProgramFile::module;

// One control of a plain dialog template.
struct Item {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    WORD classAtom = 0; // 0x80 button, 0x81 edit, 0x82 static, 0x83 list box
    std::string text;
};

struct Dialog {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    bool hasMenu = false, hasClass = false;
    std::string caption;
    WORD pointSize = 0;
    std::string font;
    std::vector<Item> items;
};

// Reads a zero-terminated UTF-16 string, or an 0xFFFF ordinal, and moves on.
std::string ReadText(const WORD *&p, WORD *ordinal = nullptr)
{
    if (*p == 0xFFFF) {
        if (ordinal)
            *ordinal = p[1];
        p += 2;
        return "";
    }
    std::wstring wide;
    while (*p)
        wide += (wchar_t)*p++;
    p++;
    char text[256] = {};
    WideCharToMultiByte(1250, 0, wide.c_str(), -1, text, sizeof text, nullptr, nullptr);
    return text;
}

const WORD *AlignDword(const WORD *p)
{
    return reinterpret_cast<const WORD *>((reinterpret_cast<ULONG_PTR>(p) + 3) & ~ULONG_PTR(3));
}

bool ParseDialog(HMODULE module, int id, Dialog &d)
{
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5)); // RT_DIALOG
    if (!found)
        return false;
    const auto *t = static_cast<const DLGTEMPLATE *>(LockResource(LoadResource(module, found)));
    if (HIWORD(t->style) == 0xFFFF)
        return false; // the extended form
    d.style = t->style;
    d.exStyle = t->dwExtendedStyle;
    d.x = t->x, d.y = t->y, d.cx = t->cx, d.cy = t->cy;
    const WORD *p = reinterpret_cast<const WORD *>(t + 1);
    WORD ordinal = 0;
    d.hasMenu = *p != 0;
    ReadText(p, &ordinal);
    d.hasClass = *p != 0;
    ReadText(p, &ordinal);
    d.caption = ReadText(p);
    if (d.style & DS_SETFONT) {
        d.pointSize = *p++;
        d.font = ReadText(p);
    }
    for (int i = 0; i < t->cdit; i++) {
        p = AlignDword(p);
        const auto *it = reinterpret_cast<const DLGITEMTEMPLATE *>(p);
        Item item;
        item.style = it->style;
        item.exStyle = it->dwExtendedStyle;
        item.x = it->x, item.y = it->y, item.cx = it->cx, item.cy = it->cy;
        item.id = it->id;
        p = reinterpret_cast<const WORD *>(it + 1);
        ReadText(p, &item.classAtom);
        item.text = ReadText(p);
        WORD extra = *p++;
        p = reinterpret_cast<const WORD *>(reinterpret_cast<const BYTE *>(p) + extra);
        d.items.push_back(item);
    }
    return true;
}

const DWORD kDialogStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT | DS_FIXEDSYS | DS_3DLOOK;

void ExpectItems(const std::vector<Item> &actual, const std::vector<Item> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE("control " + std::to_string(i + 1) + " \"" + expected[i].text + "\"");
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].classAtom, expected[i].classAtom);
        EXPECT_EQ(actual[i].text, expected[i].text);
        EXPECT_EQ(actual[i].x, expected[i].x);
        EXPECT_EQ(actual[i].y, expected[i].y);
        EXPECT_EQ(actual[i].cx, expected[i].cx);
        EXPECT_EQ(actual[i].cy, expected[i].cy);
        EXPECT_EQ(actual[i].style, expected[i].style) << std::hex << actual[i].style << " vs " << expected[i].style;
        EXPECT_EQ(actual[i].exStyle, 0u);
    }
}

TEST_F(ProgramFile, MainWindowTemplate)
{
    ASSERT_NE(module, nullptr);
    Dialog d;
    ASSERT_TRUE(ParseDialog(module, 101, d));
    // Shown by the dialog box call itself, so that a window ended while it
    // initialises never flashes up.
    EXPECT_EQ(d.style, kDialogStyle);
    EXPECT_EQ(d.exStyle, 0u);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.cx, 367);
    EXPECT_EQ(d.cy, 291);
    EXPECT_FALSE(d.hasMenu);
    EXPECT_FALSE(d.hasClass);
    EXPECT_EQ(d.caption, "QT52804-WH     Program narzędziowy - ver. 1.0 (2017.06.17)");
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ(d.font, "Ms Shell Dlg");
    const DWORD base = WS_CHILD | WS_VISIBLE;
    const DWORD button = base | BS_PUSHBUTTON | WS_TABSTOP;
    // In the keyboard's order, which is the screen's from top to bottom;
    // first the line that says where the table came from, which takes no focus.
    ExpectItems(d.items, {
        {base | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 12, 10, 314, 8, 40006, 0x82, "Dane w programie: brak"},
        {button, 0, 227, 24, 99, 14, 40000, 0x80, "Wybierz interfejs USB"},
        {button | WS_DISABLED, 0, 226, 62, 100, 14, 40002, 0x80, "Odczytaj dane z zamka"},
        {button | WS_DISABLED, 0, 227, 81, 99, 14, 40024, 0x80, "Zapisz dane do pliku"},
        {button, 0, 227, 136, 99, 14, 40001, 0x80, "Odczytaj dane z pliku"},
        {button | WS_DISABLED, 0, 227, 155, 99, 14, 40003, 0x80, "Zapisz dane do zamka"},
        {button | WS_DISABLED, 0, 227, 174, 99, 14, 40005, 0x80, "Porównaj dane z zamkiem"},
        {button, 0, 305, 257, 40, 14, IDCANCEL, 0x80, "Wyjście"},
        {base | ES_MULTILINE | ES_UPPERCASE | ES_AUTOHSCROLL | ES_NOHIDESEL | ES_READONLY | WS_VSCROLL | WS_BORDER |
             WS_TABSTOP,
         0, 12, 24, 169, 247, 40004, 0x81, ""},
    });
}

TEST_F(ProgramFile, DeviceChoiceTemplate)
{
    ASSERT_NE(module, nullptr);
    Dialog d;
    ASSERT_TRUE(ParseDialog(module, 103, d));
    EXPECT_EQ(d.style, kDialogStyle | WS_VISIBLE);
    EXPECT_EQ(d.exStyle, 0u);
    EXPECT_EQ(d.cx, 339);
    EXPECT_EQ(d.cy, 114);
    EXPECT_FALSE(d.hasMenu);
    EXPECT_FALSE(d.hasClass);
    EXPECT_EQ(d.caption, "Wybierz interfejs USB");
    EXPECT_EQ(d.pointSize, 8);
    EXPECT_EQ(d.font, "Ms Shell Dlg");
    const DWORD base = WS_CHILD | WS_VISIBLE;
    // The prompt is wider (114) than its text needs in the bitmap MS Sans
    // Serif (97): in the scalable faces of larger screen scales it needs up
    // to 112 units.
    ExpectItems(d.items, {
        {base | SS_LEFT, 0, 13, 17, 114, 8, 0, 0x82, "Wybierz interfejs z listy poniżej:"},
        {base | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0, 12, 30, 316, 44, 40000,
         0x83, ""},
        {base | WS_TABSTOP | BS_PUSHBUTTON, 0, 283, 87, 45, 14, IDCANCEL, 0x80, "Anuluj"},
        {base | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 228, 87, 45, 14, IDOK, 0x80, "Wybierz"},
    });
}

TEST_F(ProgramFile, IconIsOne32x32ImageWith16Colours)
{
    ASSERT_NE(module, nullptr);
    HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(1202), MAKEINTRESOURCEA(14)); // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    const BYTE *dir = static_cast<const BYTE *>(LockResource(LoadResource(module, group)));
    // GRPICONDIR: reserved, type, count; then 14-byte entries.
    EXPECT_EQ(*reinterpret_cast<const WORD *>(dir + 4), 1);
    const BYTE *entry = dir + 6;
    EXPECT_EQ(entry[0], 32);
    EXPECT_EQ(entry[1], 32);
    EXPECT_EQ(entry[2], 16);
    EXPECT_EQ(*reinterpret_cast<const WORD *>(entry + 6), 4); // bits per pixel
    EXPECT_EQ(*reinterpret_cast<const WORD *>(entry + 12), 1); // icon resource 1
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(3)), nullptr); // RT_ICON
}

TEST_F(ProgramFile, ManifestAndVersion)
{
    ASSERT_NE(module, nullptr);
    HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)); // RT_MANIFEST
    ASSERT_NE(manifest, nullptr);
    std::string text(static_cast<const char *>(LockResource(LoadResource(module, manifest))),
                     SizeofResource(module, manifest));
    for (const char *part : {"Microsoft.Windows.Common-Controls", "asInvoker", "<dpiAware", "supportedOS",
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"})
        EXPECT_NE(text.find(part), std::string::npos) << part;

    std::string path = WinePath(QT52804_EXE);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
    auto value = [&](const char *name) {
        char *text = nullptr;
        UINT length = 0;
        std::string key = std::string("\\StringFileInfo\\041504E2\\") + name;
        return VerQueryValueA(info.data(), key.c_str(), (void **)&text, &length) && text ? std::string(text)
                                                                                      : std::string();
    };
    // The release's version, from the file VERSION.
    EXPECT_EQ(value("ProductVersion"), QT52804_VERSION);
    EXPECT_EQ(value("FileVersion"), QT52804_VERSION);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (void **)&fixed, &length) && fixed);
    const DWORD expectedMs = MAKELONG(QT52804_VERSION_MINOR, QT52804_VERSION_MAJOR);
    const DWORD expectedLs = MAKELONG(0, QT52804_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, expectedMs);
    EXPECT_EQ(fixed->dwFileVersionLS, expectedLs);
    EXPECT_EQ(fixed->dwProductVersionMS, expectedMs);
    EXPECT_EQ(fixed->dwProductVersionLS, expectedLs);
    EXPECT_EQ(value("FileDescription"), "Program narzędziowy zamka QT52804-WH");
    EXPECT_NE(value("ProductName").find("QT52804-WH"), std::string::npos);
}

} // namespace
