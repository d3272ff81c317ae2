// The program's own texts here are code page 1250, as every text of the
// program (the compiler stores them so); each goes into the report
// converted to UTF-8. Texts from the system come as UTF-16 and are
// converted too. Texts from the driver are bytes of no known code page:
// anything but printable ASCII is written as \xHH.
#include "report_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chip_id_words.h"

namespace {

const UINT PROGRAM_CODE_PAGE = 1250;

void AddBytes(ReportText *text, const char *bytes, size_t size)
{
    if (text->outOfMemory)
        return;
    if (text->size + size > text->room) {
        size_t room = text->room ? text->room : 4096;
        while (room < text->size + size)
            room *= 2;
        char *larger = static_cast<char *>(std::realloc(text->bytes, room));
        if (larger == NULL) {
            text->outOfMemory = true;
            return;
        }
        text->bytes = larger;
        text->room = room;
    }
    std::memcpy(text->bytes + text->size, bytes, size);
    text->size += size;
}

void AddWide(ReportText *text, const wchar_t *wide, int length)
{
    if (length <= 0)
        return;
    int needed = WideCharToMultiByte(CP_UTF8, 0, wide, length, NULL, 0, NULL, NULL);
    if (needed <= 0)
        return;
    char *utf8 = static_cast<char *>(std::malloc(needed));
    if (utf8 == NULL) {
        text->outOfMemory = true;
        return;
    }
    WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8, needed, NULL, NULL);
    AddBytes(text, utf8, needed);
    std::free(utf8);
}

// A text of the program (code page 1250).
void Add(ReportText *text, const char *programText)
{
    int length = (int)std::strlen(programText);
    if (length == 0)
        return;
    wchar_t stackRoom[256];
    wchar_t *wide = length <= 256 ? stackRoom : static_cast<wchar_t *>(std::malloc(length * sizeof(wchar_t)));
    if (wide == NULL) {
        text->outOfMemory = true;
        return;
    }
    int converted = MultiByteToWideChar(PROGRAM_CODE_PAGE, 0, programText, length, wide, length);
    AddWide(text, wide, converted);
    if (wide != stackRoom)
        std::free(wide);
}

// A text of the program with numbers put in, as printf does.
void AddFormatted(ReportText *text, const char *format, ...) __attribute__((format(printf, 2, 3)));
void AddFormatted(ReportText *text, const char *format, ...)
{
    char line[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    Add(text, line);
}

// A text of the system.
void AddSystemText(ReportText *text, const wchar_t *wide)
{
    AddWide(text, wide, (int)wcslen(wide));
}

// Bytes from the driver, `blankToo`: a blank is escaped as well (in a token).
void AddDriverText(ReportText *text, const char *bytes, bool blankToo)
{
    for (const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes); *b; b++) {
        bool plain = *b > 0x20 && *b < 0x7F && *b != '\\';
        if (plain || (*b == ' ' && !blankToo)) {
            AddBytes(text, reinterpret_cast<const char *>(b), 1);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", *b);
            AddBytes(text, escaped, std::strlen(escaped));
        }
    }
}

void EndLine(ReportText *text)
{
    AddBytes(text, "\r\n", 2);
}

void Section(ReportText *text, const char *name)
{
    EndLine(text);
    Add(text, "[");
    Add(text, name);
    Add(text, "]");
    EndLine(text);
}

void Key(ReportText *text, const char *key)
{
    Add(text, key);
    Add(text, ": ");
}

void Fact(ReportText *text, const char *key, const char *value)
{
    Key(text, key);
    Add(text, value);
    EndLine(text);
}

const char *YesNo(bool yes)
{
    return yes ? "tak" : "nie";
}

// ---------------------------------------------------------------- the program

void ProgramSection(ReportText *text, const ProgramFacts &program)
{
    Section(text, "Program");
    Key(text, "wersja");
    if (program.version.versionText[0])
        AddSystemText(text, program.version.versionText);
    else
        Add(text, "nieznana");
    EndLine(text);
    Fact(text, "architektura", program.architecture);
    Fact(text, "Windows 64-bitowy", program.onWow64 < 0 ? "nie wiadomo" : YesNo(program.onWow64 != 0));
    Key(text, "Windows");
    if (program.windowsKnown)
        AddFormatted(text, "%lu.%lu.%lu", (unsigned long)program.windowsMajor, (unsigned long)program.windowsMinor,
                     (unsigned long)program.windowsBuild);
    else
        Add(text, "nieznany");
    EndLine(text);
    Key(text, "dodatek Service Pack");
    if (program.servicePack[0])
        AddSystemText(text, program.servicePack);
    else
        Add(text, "brak");
    EndLine(text);
    Key(text, "Wine");
    // Wine's own texts are plain ASCII.
    if (program.wineVersion[0])
        AddDriverText(text, program.wineVersion, false);
    else
        Add(text, "nie");
    EndLine(text);
    if (program.wineHost[0]) {
        Key(text, "system pod Wine");
        AddDriverText(text, program.wineHost, false);
        EndLine(text);
    }
    Key(text, "strona kodowa ANSI");
    AddFormatted(text, "%u", program.ansiCodePage);
    EndLine(text);
    Key(text, "strona kodowa OEM");
    AddFormatted(text, "%u", program.oemCodePage);
    EndLine(text);
    Key(text, "dpi");
    if (program.dpi > 0)
        AddFormatted(text, "%d", program.dpi);
    else
        Add(text, "nieznane");
    EndLine(text);
}

// ---------------------------------------------------------------- the libraries

void LibrarySection(ReportText *text, const LibraryFacts &library)
{
    Section(text, library.fileName);
    Fact(text, "załadowana", YesNo(library.loaded));
    if (!library.loaded)
        return;
    Key(text, "plik");
    AddSystemText(text, library.path);
    EndLine(text);
    Key(text, "wersja pliku");
    if (library.version.found)
        AddFormatted(text, "%u.%u.%u.%u", library.version.fileVersion[0], library.version.fileVersion[1],
                     library.version.fileVersion[2], library.version.fileVersion[3]);
    else
        Add(text, "brak zasobu wersji");
    EndLine(text);
    Key(text, "producent (CompanyName)");
    if (library.version.company[0])
        AddSystemText(text, library.version.company);
    else
        Add(text, "brak");
    EndLine(text);
    Key(text, "brakujące funkcje");
    if (library.missingCount == 0)
        Add(text, "brak");
    for (int i = 0; i < library.missingCount; i++) {
        if (i > 0)
            Add(text, ", ");
        Add(text, library.missing[i]);
    }
    EndLine(text);
    if (library.owner != OWNER_NOT_TOLD)
        Fact(text, "biblioteka programu", YesNo(library.owner == OWNER_OURS));
}

// ---------------------------------------------------------------- the interfaces

const char *TypeName(DWORD type)
{
    switch (type) {
    case 0: return "FT232B lub FT245B";
    case 1: return "FT8U232AM lub FT8U245AM";
    case 2: return "FT8U100AX";
    case 3: return "nieznany";
    case 4: return "FT2232C";
    case 5: return "FT232R lub FT245R";
    case 6: return "FT2232H";
    case 7: return "FT4232H";
    case 8: return "FT232H";
    case 9: return "seria X";
    }
    return "inny";
}

void InterfaceTokens(ReportText *text, const InterfaceDetails &device)
{
    Add(text, "SN=");
    if (device.detailStatus == FT_OK)
        AddDriverText(text, device.serial, true);
    Add(text, " TYP=");
    if (device.detailStatus == FT_OK)
        AddFormatted(text, "%lu", (unsigned long)device.type);
    else
        Add(text, "brak");
    switch (device.eeprom) {
    case EEPROM_WORDS_READ:
        AddFormatted(text, " EE43=%04X EE44=%04X", device.word43, device.word44);
        break;
    case EEPROM_WORDS_NONE:
        Add(text, " EE=brak");
        break;
    case EEPROM_WORDS_FAILED:
        Add(text, " EE=błąd");
        break;
    }
    Add(text, " ID_BIBLIOTEKI=");
    if (device.libraryAsked)
        AddFormatted(text, "%08lX", device.libraryChipId);
    else
        Add(text, "brak");
    Add(text, " ID_EEPROM=");
    if (device.eeprom == EEPROM_WORDS_READ)
        AddFormatted(text, "%08lX", (unsigned long)ChipIdFromEepromWords(device.word43, device.word44));
    else
        Add(text, "brak");
    // Two IDs to compare: the words were read and the library answered.
    Add(text, " ZGODNE=");
    if (device.eeprom == EEPROM_WORDS_READ && device.libraryAsked)
        Add(text, YesNo(device.libraryChipId == ChipIdFromEepromWords(device.word43, device.word44)));
    else
        Add(text, "nie dotyczy");
    EndLine(text);
}

void InterfaceSection(ReportText *text, const InterfaceDetails &device, bool driverReadsEeprom)
{
    char name[32];
    std::snprintf(name, sizeof(name), "Interfejs %lu", device.index);
    Section(text, name);
    if (device.detailStatus != FT_OK) {
        Key(text, "opis sterownika");
        AddFormatted(text, "błąd FT_GetDeviceInfoDetail (status %lu)", (unsigned long)device.detailStatus);
        EndLine(text);
    } else {
        Key(text, "flagi");
        AddFormatted(text, "0x%08lX (%s%s)", (unsigned long)device.flags,
                     device.flags & FT_FLAGS_OPENED ? "otwarty" : "zamknięty",
                     device.flags & 2 ? ", USB 2.0 high-speed" : "");
        EndLine(text);
        Key(text, "typ");
        AddFormatted(text, "%lu (%s)", (unsigned long)device.type, TypeName(device.type));
        EndLine(text);
        Key(text, "USB ID");
        AddFormatted(text, "0x%08lX", (unsigned long)device.usbId);
        EndLine(text);
        Key(text, "lokalizacja");
        AddFormatted(text, "0x%08lX", (unsigned long)device.location);
        EndLine(text);
        Key(text, "numer seryjny");
        AddDriverText(text, device.serial, false);
        EndLine(text);
        Key(text, "opis");
        AddDriverText(text, device.description, false);
        EndLine(text);
    }
    Key(text, "odczyt EEPROM");
    switch (device.eeprom) {
    case EEPROM_WORDS_READ:
        Add(text, "słowa 0x43 i 0x44 odczytane");
        break;
    case EEPROM_WORDS_NONE:
        Add(text, driverReadsEeprom ? "nie dotyczy: ten układ nie ma numeru" : "nie dotyczy: sterownik nie ma FT_ReadEE");
        break;
    case EEPROM_WORDS_FAILED:
        AddFormatted(text, "błąd (status %lu)", (unsigned long)device.eepromStatus);
        break;
    }
    EndLine(text);
    Key(text, "biblioteka numeru układu");
    if (device.libraryAsked)
        AddFormatted(text, "status %lu, ID %08lX", (unsigned long)device.libraryStatus, device.libraryChipId);
    else
        Add(text, "niedostępna");
    EndLine(text);
    InterfaceTokens(text, device);
}

void InterfacesSection(ReportText *text, const ReportFacts &facts)
{
    Section(text, "Interfejsy");
    Key(text, "lista");
    switch (facts.listing.outcome) {
    case LISTING_OK:
        AddFormatted(text, "%lu", (unsigned long)facts.listing.count);
        break;
    case LISTING_NO_DRIVER:
        Add(text, "niedostępna: FTD2XX.dll nie jest załadowana");
        break;
    case LISTING_DRIVER_LACKS:
        Add(text, "niedostępna: FTD2XX.dll nie ma funkcji listy");
        break;
    case LISTING_FAILED:
        AddFormatted(text, "błąd FT_CreateDeviceInfoList (status %lu)", (unsigned long)facts.listing.listStatus);
        break;
    }
    EndLine(text);
    if (facts.listing.outcome == LISTING_OK)
        Fact(text, "odczyt EEPROM (FT_ReadEE)", facts.listing.canReadEeprom ? "możliwy" : "niemożliwy");
    if (facts.interfaceCount < facts.listing.count)
        Fact(text, "uwaga", "za mało pamięci, by opisać wszystkie interfejsy");
    for (size_t i = 0; i < facts.interfaceCount; i++)
        InterfaceSection(text, facts.interfaces[i], facts.listing.canReadEeprom);
}

// ---------------------------------------------------------------- COM ports, the last exchange

void PortsSection(ReportText *text, const ReportFacts &facts)
{
    Section(text, "Porty COM");
    Key(text, "liczba");
    AddFormatted(text, "%u", (unsigned)facts.portCount);
    EndLine(text);
    for (size_t i = 0; i < facts.portCount; i++) {
        Key(text, facts.ports[i].name);
        AddSystemText(text, facts.ports[i].description);
        EndLine(text);
    }
}

const char *KindText(ExchangeKind kind)
{
    switch (kind) {
    case EXCHANGE_READ: return "odczyt z zamka (R)";
    case EXCHANGE_WRITE: return "zapis do zamka (W)";
    case EXCHANGE_READ_BACK: return "sprawdzenie zapisu (R)";
    case EXCHANGE_COMPARE: return "porównanie zamka z programem (R)";
    case EXCHANGE_COPY: return "kopia tablicy zamka przed zapisem (R)";
    }
    return "nieznany";
}

const char *OutcomeText(ExchangeOutcome outcome, ExchangeKind kind)
{
    switch (outcome) {
    case EXCHANGE_DONE: return kind == EXCHANGE_WRITE ? "cała tablica wysłana" : "cała tablica odebrana";
    case EXCHANGE_NO_DEVICE: return "żaden interfejs nie był otwarty";
    case EXCHANGE_COMMAND_FAILED: return "polecenie nie dotarło do interfejsu";
    case EXCHANGE_READ_FAILED: return "interfejs zgłosił błąd odczytu";
    case EXCHANGE_LOCK_SILENT: return "zamek przestał odpowiadać";
    case EXCHANGE_WRITE_FAILED: return "interfejs nie przyjął bajtu";
    case EXCHANGE_ANSWER_TOO_SLOW: return "odpowiedź zamka trwała ponad 5 s";
    }
    return "nieznany";
}

void ExchangeSection(ReportText *text, const ExchangeRecord &exchange)
{
    Section(text, "Ostatnia wymiana z zamkiem");
    if (!exchange.made) {
        Fact(text, "wymiana", "żadnej w tym uruchomieniu");
        return;
    }
    Fact(text, "rodzaj", KindText(exchange.kind));
    const SYSTEMTIME &t = exchange.startedAt;
    Key(text, "czas");
    AddFormatted(text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    EndLine(text);
    Fact(text, "wynik", OutcomeText(exchange.outcome, exchange.kind));
    Key(text, "bajty");
    AddFormatted(text, "%d z %d", exchange.bytes, LOCK_ANSWER_BYTES);
    EndLine(text);
    Key(text, "najdłuższe oczekiwanie na bajt");
    AddFormatted(text, "%lu ms", (unsigned long)((exchange.longestByteWaitUs + 500) / 1000));
    EndLine(text);
}

// The copies' folder and how many files it holds; never a file's name
// (the time of a read) or anything in it.
void CopiesSection(ReportText *text, const CopiesFacts &copies)
{
    Section(text, "Kopie zamków");
    if (!copies.folderKnown) {
        Fact(text, "folder", "nieznany");
        return;
    }
    Key(text, "folder");
    AddSystemText(text, copies.folder);
    EndLine(text);
    if (copies.files < 0) {
        Fact(text, "pliki", "folderu jeszcze nie ma");
        return;
    }
    Key(text, "pliki");
    AddFormatted(text, "%d", copies.files);
    EndLine(text);
}

}  // namespace

bool FormatReport(const ReportFacts &facts, ReportText *text)
{
    AddBytes(text, "\xEF\xBB\xBF", 3);
    Add(text, "[Raport diagnostyczny QT52804-WH]");
    EndLine(text);
    Fact(text, "wersja raportu", "1");
    Fact(text, "klucze zamka", "raport nie zawiera żadnego klucza ani jego części");
    ProgramSection(text, facts.program);
    LibrarySection(text, facts.driver);
    LibrarySection(text, facts.chipId);
    InterfacesSection(text, facts);
    PortsSection(text, facts);
    ExchangeSection(text, facts.exchange);
    CopiesSection(text, facts.copies);
    return !text->outOfMemory;
}

void FreeReportText(ReportText *text)
{
    std::free(text->bytes);
    text->bytes = NULL;
    text->size = text->room = 0;
}
