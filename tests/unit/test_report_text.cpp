// The diagnostic report's text from its facts alone: the token line of each
// interface in every state its EEPROM and the chip-ID library can be in,
// the libraries and the last exchange as they are told, the program's
// Polish texts as UTF-8, the driver's bytes escaped, and the same bytes for
// the same facts. The facts are made here by hand; tests/report gathers
// them from the simulated interfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chip_id_words.h"
#include "report_text.h"

namespace {

// Sources are compiled with code page 1250 as their text encoding: the
// expected report text is written as UTF-8 literals.
std::string Utf8(const char *text)
{
    // Nothing is converted: the bytes of the literal are copied as they stand. The parameter fits
    // a u8 literal only while its type is const char; from C++20 on it is char8_t and would not
    // compile here.
    return text;
}

std::string Format(const ReportFacts &facts)
{
    // Starts out empty, so a formatting failure is reported by the EXPECT below and not hidden by
    // leftover values. It is an EXPECT because gtest's ASSERT macros can only be used in functions
    // returning void.
    ReportText text = {nullptr, 0, 0, false};
    EXPECT_TRUE(FormatReport(facts, &text));
    // The bytes are copied out before FreeReportText gives the buffer up. The explicit size keeps
    // a zero byte inside the report from cutting the string short.
    std::string bytes(text.bytes, text.size);
    FreeReportText(&text);
    return bytes;
}

std::vector<std::string> Lines(const std::string &report)
{
    // Splits at CRLF pairs only, so a lone LF or CR stays inside its line. "a\r\n\r\n" gives "a"
    // and "". The byte-order mark, if the caller has not cut it off, stays at the front of the
    // first line.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = report.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(report.substr(start, end - start));
    // After the loop, start stands just past the last CRLF, so it equals the size only when
    // nothing follows that pair. Text after it would be missing from the returned lines, hence the
    // check here, which each caller gets.
    EXPECT_EQ(start, report.size()) << "the report does not end with CRLF";
    return lines;
}

std::vector<std::string> LinesStartingWith(const std::string &report, const std::string &start)
{
    std::vector<std::string> found;
    // Lines shorter than the prefix, blank ones included, compare unequal and are passed over;
    // compare at position 0 is valid even for an empty line.
    for (const std::string &line : Lines(report))
        if (line.compare(0, start.size(), start) == 0)
            found.push_back(line);
    return found;
}

// A device as the driver lists it, not yet read.
InterfaceDetails Device(unsigned long index, const char *serial, DWORD type)
{
    InterfaceDetails d;
    // Zeroing gives every test the same start: libraryAsked is false, detailStatus is 0 and the
    // words are 0. It relies on InterfaceDetails staying plain data, without members that have
    // constructors.
    std::memset(&d, 0, sizeof(d));
    d.index = index;
    d.type = type;
    d.usbId = 0x04036001;
    // strncpy writes no terminator when the text has 16 characters or more, so serials given here
    // must be shorter; the longest in these tests has 8.
    std::strncpy(d.serial, serial, 16);
    std::strcpy(d.description, "QT52804-WH USB");
    d.eeprom = EEPROM_WORDS_NONE;
    return d;
}

InterfaceDetails WordsRead(InterfaceDetails d, uint32_t chipId)
{
    // The device comes in by value and goes back changed, so this helper and LibraryAnswered can
    // be nested around Device. The words are computed from the ID and not written by hand, which
    // keeps the ID in a test and its words in step.
    uint16_t high = 0, low = 0;
    EepromWordsForChipId(chipId, &high, &low);
    d.eeprom = EEPROM_WORDS_READ;
    d.word43 = high;
    d.word44 = low;
    return d;
}

InterfaceDetails LibraryAnswered(InterfaceDetails d, FTID_STATUS status, unsigned long chipId)
{
    // This flag, not the ID, separates a library that answered or failed from one never asked.
    // With it set, ID 0 is expected as ID_BIBLIOTEKI=00000000; without it the token reads
    // ID_BIBLIOTEKI=brak.
    d.libraryAsked = true;
    d.libraryStatus = status;
    d.libraryChipId = chipId;
    return d;
}

// A complete set of facts: both libraries loaded and ours, no interface.
ReportFacts SomeFacts()
{
    ReportFacts facts;
    // What is not set below stays zero: no interfaces, no ports, no exchange made, no copies
    // folder known, no service pack and no Wine. A test sets just the facts it is about. Like
    // Device, this needs ReportFacts to be plain data.
    std::memset(&facts, 0, sizeof(facts));
    facts.program.architecture = "x64";
    facts.program.onWow64 = 1;
    facts.program.windowsKnown = true;
    facts.program.windowsMajor = 10;
    facts.program.windowsMinor = 0;
    facts.program.windowsBuild = 19045;
    std::wcscpy(facts.program.version.versionText, L"1.0");
    facts.program.ansiCodePage = 1250;
    facts.program.oemCodePage = 852;
    facts.program.dpi = 120;
    facts.driver.fileName = "FTD2XX.dll";
    facts.driver.loaded = true;
    std::wcscpy(facts.driver.path, L"C:\\Windows\\system32\\FTD2XX.dll");
    facts.driver.version.found = true;
    // Four 16-bit parts in the order they are printed: the driver's section is expected to say
    // 3.2.16.0.
    WORD driverVersion[4] = {3, 2, 16, 0};
    std::memcpy(facts.driver.version.fileVersion, driverVersion, sizeof(driverVersion));
    std::wcscpy(facts.driver.version.company, L"Producent sp. z o.o.");
    facts.chipId.fileName = "FTChipID.dll";
    facts.chipId.loaded = true;
    std::wcscpy(facts.chipId.path, L"C:\\Program Files\\QT52804\\FTChipID.dll");
    facts.chipId.version.found = true;
    std::wcscpy(facts.chipId.version.company, L"QT52804");
    facts.chipId.owner = OWNER_OURS;
    // The count stays 0. A test that adds an interface sets interfaces, interfaceCount and
    // listing.count together.
    facts.listing.outcome = LISTING_OK;
    facts.listing.canReadEeprom = true;
    return facts;
}

// The device is held by value and the test points the facts at it. The expected tokens are only
// pointed to, so the buffers they are formatted into must outlive the table of cases.
struct TokenCase {
    const char *name;
    InterfaceDetails device;
    const char *tokens;
};

// The cases fix the rule for ZGODNE. With both an EEPROM ID and a library answer it is "tak" or
// "nie" by plain equality, so a failed library's 0 against 00AB12CD gives "nie". When either side
// is absent (EEPROM not read, or library not asked) it is "nie dotyczy", whatever the other side
// holds.
TEST(ReportText, TokenLineOfEachInterfaceSaysWhetherTheIdsAgree)
{
    // 0x00AB12CD is kept as the words 0x37CC and 0x32FE (worked out by the
    // chip-ID words' own tests' rule); the words are checked against it here.
    uint16_t high = 0, low = 0;
    EepromWordsForChipId(0x00AB12CD, &high, &low);
    ASSERT_EQ(ChipIdFromEepromWords(high, low), 0x00AB12CDu);

    // The words stay 0 here, and the expected line shows no EE43 or EE44 but EE=błąd, so unread
    // words cannot be taken for real ones.
    InterfaceDetails failed = Device(3, "R3", 5);
    failed.eeprom = EEPROM_WORDS_FAILED;
    failed.eepromStatus = FTID_IO_ERROR;
    // An entry with an empty serial and type 0 still has to yield a token line: SN= with nothing
    // after it, and TYP=brak in place of a number.
    InterfaceDetails noDetail = Device(6, "", 0);
    noDetail.detailStatus = 4;
    noDetail.eeprom = EEPROM_WORDS_FAILED;
    // Four characters: A, a blank, B and one backslash. Blanks separate the tokens, so a raw one
    // would break SN in two; the backslash is escaped as well, so that it cannot be mistaken for
    // the start of an escape. Expected: A\x20B\x5C.
    InterfaceDetails blankSerial = Device(7, "A B\\", 5);

    // The lines formatted into these buffers are about 90 characters long, well within 160. %04X
    // keeps leading zeros, so a word always takes four digits.
    char agreeing[160];
    std::snprintf(agreeing, sizeof agreeing,
                  "SN=R0 TYP=5 EE43=%04X EE44=%04X ID_BIBLIOTEKI=00AB12CD ID_EEPROM=00AB12CD ZGODNE=tak", high, low);
    // The library's ID differs from the EEPROM's in its last digit only, CC against CD, which is
    // enough for "nie".
    char differing[160];
    std::snprintf(differing, sizeof differing,
                  "SN=R1 TYP=5 EE43=%04X EE44=%04X ID_BIBLIOTEKI=00AB12CC ID_EEPROM=00AB12CD ZGODNE=nie", high, low);
    char libraryFailed[160];
    std::snprintf(libraryFailed, sizeof libraryFailed,
                  "SN=R2 TYP=5 EE43=%04X EE44=%04X ID_BIBLIOTEKI=00000000 ID_EEPROM=00AB12CD ZGODNE=nie", high, low);
    char noLibrary[160];
    std::snprintf(noLibrary, sizeof noLibrary,
                  "SN=R5 TYP=5 EE43=%04X EE44=%04X ID_BIBLIOTEKI=brak ID_EEPROM=00AB12CD ZGODNE=nie dotyczy", high,
                  low);

    const TokenCase cases[] = {
        {"an FT232R whose library ID is the EEPROM's", LibraryAnswered(WordsRead(Device(0, "R0", 5), 0x00AB12CD), 0, 0x00AB12CD),
         agreeing},
        {"a library that answers another ID", LibraryAnswered(WordsRead(Device(1, "R1", 5), 0x00AB12CD), 0, 0x00AB12CC),
         differing},
        {"a library that fails where the EEPROM was read", LibraryAnswered(WordsRead(Device(2, "R2", 5), 0x00AB12CD), 4, 0),
         libraryFailed},
        {"EEPROM unreadable", LibraryAnswered(failed, 4, 0),
         u8"SN=R3 TYP=5 EE=błąd ID_BIBLIOTEKI=00000000 ID_EEPROM=brak ZGODNE=nie dotyczy"},
        {"another chip type, or a driver without FT_ReadEE", LibraryAnswered(Device(4, "H4", 6), 2, 0),
         "SN=H4 TYP=6 EE=brak ID_BIBLIOTEKI=00000000 ID_EEPROM=brak ZGODNE=nie dotyczy"},
        {"no chip-ID library", WordsRead(Device(5, "R5", 5), 0x00AB12CD), noLibrary},
        {"the driver told nothing of it", noDetail,
         u8"SN= TYP=brak EE=błąd ID_BIBLIOTEKI=brak ID_EEPROM=brak ZGODNE=nie dotyczy"},
        {"blanks and backslashes of a serial number escaped", LibraryAnswered(blankSerial, 2, 0),
         "SN=A\\x20B\\x5C TYP=5 EE=brak ID_BIBLIOTEKI=00000000 ID_EEPROM=brak ZGODNE=nie dotyczy"},
    };
    for (const TokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        ReportFacts facts = SomeFacts();
        // The facts borrow the device and do not own it; c.device lives in the table, so it is
        // still there when Format reads it.
        facts.interfaces = &c.device;
        facts.interfaceCount = 1;
        facts.listing.count = 1;
        std::vector<std::string> tokens = LinesStartingWith(Format(facts), "SN=");
        // Exactly one line per interface, and an ASSERT, since the next line indexes the vector.
        ASSERT_EQ(tokens.size(), 1u);
        EXPECT_EQ(tokens[0], Utf8(c.tokens));
    }
}

TEST(ReportText, InterfaceIsDescribedFactByFactWithTheDriversBytesEscaped)
{
    InterfaceDetails device = LibraryAnswered(WordsRead(Device(2, "FT4Q1A2B", 5), 0x00AB12CD), 0, 0x00AB12CD);
    // 3 is two of the driver's flag bits together: 1 for an opened device and 2 for high speed.
    // The expected line names both after the hexadecimal value.
    device.flags = 3;
    device.location = 0x21;
    // Bytes above 0x7F and the tab are expected as \x and two digits, so the tab followed by 1
    // reads \x091. Unlike in the token line, the blank before "kabel" stays as it is.
    std::strcpy(device.description, "Z\xF3\xB3ty kabel\t1");  // bytes of no known code page
    ReportFacts facts = SomeFacts();
    facts.interfaces = &device;
    facts.interfaceCount = 1;
    facts.listing.count = 1;
    std::string report = Format(facts);
    for (const char *line : {
             u8"[Interfejs 2]",
             u8"flagi: 0x00000003 (otwarty, USB 2.0 high-speed)",
             u8"typ: 5 (FT232R lub FT245R)",
             u8"USB ID: 0x04036001",
             u8"lokalizacja: 0x00000021",
             u8"numer seryjny: FT4Q1A2B",
             u8"opis: Z\\xF3\\xB3ty kabel\\x091",
             u8"odczyt EEPROM: słowa 0x43 i 0x44 odczytane",
             u8"biblioteka numeru układu: status 0, ID 00AB12CD",
         }) {
        // The CRLF on both sides makes this a match of a whole line: "typ: 5" with other text
        // after it would not pass. The order of the lines is not checked here.
        EXPECT_NE(report.find(std::string("\r\n") + line + "\r\n"), std::string::npos) << line << "\n" << report;
    }
}

struct LibraryCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table must capture nothing. Each gets fresh
    // facts from SomeFacts and changes only what its case is about.
    void (*change)(ReportFacts &);
    // The lines are compared one after another from the header on. A case may run past its
    // section, to the blank line and the next header, to prove that nothing more is told; the
    // missing library does so, although its path and version are still set in the facts.
    std::vector<const char *> lines;   // the library's section, after its name
};

TEST(ReportText, EachLibraryIsToldAsLoaded)
{
    const LibraryCase cases[] = {
        {"both loaded, ours", [](ReportFacts &) {},
         {u8"[FTChipID.dll]", u8"załadowana: tak", u8"plik: C:\\Program Files\\QT52804\\FTChipID.dll",
          u8"wersja pliku: 0.0.0.0", u8"producent (CompanyName): QT52804", u8"brakujące funkcje: brak",
          u8"biblioteka programu: tak"}},
        {"missing", [](ReportFacts &f) { f.chipId.loaded = false; f.chipId.owner = OWNER_NOT_TOLD; },
         {u8"[FTChipID.dll]", u8"załadowana: nie", u8"", u8"[Interfejsy]"}},
        {"the maker's, without its export and version resource",
         [](ReportFacts &f) {
             f.chipId.owner = OWNER_OTHER;
             // Back to no version found: both the file version and the company are then told as
             // absent, while the path is still printed because the library is loaded.
             f.chipId.version = VersionFacts();
             f.chipId.missingCount = 1;
             f.chipId.missing[0] = "FTID_GetDeviceChipID";
         },
         {u8"[FTChipID.dll]", u8"załadowana: tak", u8"plik: C:\\Program Files\\QT52804\\FTChipID.dll",
          u8"wersja pliku: brak zasobu wersji", u8"producent (CompanyName): brak",
          u8"brakujące funkcje: FTID_GetDeviceChipID", u8"biblioteka programu: nie"}},
        {"a driver lacking two names, its maker's name in Polish",
         [](ReportFacts &f) {
             // missingCount must match the number of names filled in. They are expected in the
             // order given, joined by a comma and a blank.
             f.driver.missingCount = 2;
             f.driver.missing[0] = "FT_Write";
             f.driver.missing[1] = "FT_ReadEE";
             // The a and d after \x0142 are written as escapes too, because \x takes every
             // hexadecimal digit that follows: \x0142ad would be read as one number.
             std::wcscpy(f.driver.version.company, L"Zak\x0142\x0061\x0064 \x015A\x0107");
         },
         {u8"[FTD2XX.dll]", u8"załadowana: tak", u8"plik: C:\\Windows\\system32\\FTD2XX.dll",
          u8"wersja pliku: 3.2.16.0", u8"producent (CompanyName): Zakład Ść",
          u8"brakujące funkcje: FT_Write, FT_ReadEE", u8"", u8"[FTChipID.dll]"}},
    };
    for (const LibraryCase &c : cases) {
        SCOPED_TRACE(c.name);
        ReportFacts facts = SomeFacts();
        c.change(facts);
        std::vector<std::string> lines = Lines(Format(facts));
        size_t at = 0;
        // The first line still carries the byte-order mark here, which does no harm, as the
        // sections looked for come later.
        while (at < lines.size() && lines[at] != c.lines[0])
            at++;
        ASSERT_LT(at, lines.size()) << c.lines[0];
        for (size_t i = 0; i < c.lines.size(); i++) {
            ASSERT_LT(at + i, lines.size());
            EXPECT_EQ(lines[at + i], Utf8(c.lines[i]));
        }
    }
}

struct ExchangeCase {
    const char *name;
    ExchangeRecord exchange;
    std::vector<const char *> lines;
};

// The lines of a section of a report, from its header to the next one.
std::vector<std::string> SectionOf(const std::string &report, const std::string &header)
{
    std::vector<std::string> lines = Lines(report), section;
    auto start = std::find(lines.begin(), lines.end(), header);
    if (start == lines.end()) {
        // The function returns a value, so it cannot use ASSERT. It records the failure and
        // returns an empty section, which then differs from the expected lines as well.
        ADD_FAILURE() << "no section " << header;
        return section;
    }
    // The empty check must come before the look at the first character. The header itself is left
    // out of the result.
    for (auto line = start + 1; line != lines.end() && !line->empty() && (*line)[0] != '['; ++line)
        section.push_back(*line);
    return section;
}

ExchangeRecord Exchange(ExchangeKind kind, ExchangeOutcome outcome, int bytes, DWORD waitUs)
{
    ExchangeRecord record;
    std::memset(&record, 0, sizeof(record));
    // Without this the record counts as no exchange at all: the table's first case is a
    // value-initialized record, and its section has a single line saying there was none in this
    // run.
    record.made = true;
    record.kind = kind;
    // Month, day, hour, minute and second all have one digit, so the expected 2024-05-09 07:03:02
    // also proves the padding with zeros.
    record.startedAt.wYear = 2024;
    record.startedAt.wMonth = 5;
    record.startedAt.wDay = 9;
    record.startedAt.wHour = 7;
    record.startedAt.wMinute = 3;
    record.startedAt.wSecond = 2;
    record.outcome = outcome;
    record.bytes = bytes;
    record.longestByteWaitUs = waitUs;
    return record;
}

TEST(ReportText, LastExchangeIsToldByItsKindTimeOutcomeBytesAndLongestWait)
{
    // Waits are given in microseconds and told in milliseconds, rounded to the nearest with a half
    // going up: 16499 gives 16 and 1500500 gives 1501. Bytes are told out of 250 for reads and
    // writes alike.
    const ExchangeCase cases[] = {
        {"none in this run", ExchangeRecord(), {u8"wymiana: żadnej w tym uruchomieniu"}},
        {"a whole read", Exchange(EXCHANGE_READ, EXCHANGE_DONE, 250, 16499),
         {u8"rodzaj: odczyt z zamka (R)", u8"czas: 2024-05-09 07:03:02", u8"wynik: cała tablica odebrana",
          u8"bajty: 250 z 250", u8"najdłuższe oczekiwanie na bajt: 16 ms"}},
        {"a lock that stopped", Exchange(EXCHANGE_READ, EXCHANGE_LOCK_SILENT, 100, 1500500),
         {u8"rodzaj: odczyt z zamka (R)", u8"czas: 2024-05-09 07:03:02", u8"wynik: zamek przestał odpowiadać",
          u8"bajty: 100 z 250", u8"najdłuższe oczekiwanie na bajt: 1501 ms"}},
        {"a write the interface refused", Exchange(EXCHANGE_WRITE, EXCHANGE_WRITE_FAILED, 17, 1000000),
         {u8"rodzaj: zapis do zamka (W)", u8"czas: 2024-05-09 07:03:02", u8"wynik: interfejs nie przyjął bajtu",
          u8"bajty: 17 z 250", u8"najdłuższe oczekiwanie na bajt: 1000 ms"}},
        {"a check of a write whose lock answered in full", Exchange(EXCHANGE_READ_BACK, EXCHANGE_DONE, 250, 17000),
         {u8"rodzaj: sprawdzenie zapisu (R)", u8"czas: 2024-05-09 07:03:02", u8"wynik: cała tablica odebrana",
          u8"bajty: 250 z 250", u8"najdłuższe oczekiwanie na bajt: 17 ms"}},
        {"a comparison of a lock that answered in part", Exchange(EXCHANGE_COMPARE, EXCHANGE_LOCK_SILENT, 100, 1500000),
         {u8"rodzaj: porównanie zamka z programem (R)", u8"czas: 2024-05-09 07:03:02",
          u8"wynik: zamek przestał odpowiadać", u8"bajty: 100 z 250", u8"najdłuższe oczekiwanie na bajt: 1500 ms"}},
        {"a lock that trickled for 5 s", Exchange(EXCHANGE_READ, EXCHANGE_ANSWER_TOO_SLOW, 5, 1200000),
         {u8"rodzaj: odczyt z zamka (R)", u8"czas: 2024-05-09 07:03:02", u8"wynik: odpowiedź zamka trwała ponad 5 s",
          u8"bajty: 5 z 250", u8"najdłuższe oczekiwanie na bajt: 1200 ms"}},
        {"no interface open", Exchange(EXCHANGE_WRITE, EXCHANGE_NO_DEVICE, 0, 0),
         {u8"rodzaj: zapis do zamka (W)", u8"czas: 2024-05-09 07:03:02", u8"wynik: żaden interfejs nie był otwarty",
          u8"bajty: 0 z 250", u8"najdłuższe oczekiwanie na bajt: 0 ms"}},
        {"the copy before a write, from a lock that stopped", Exchange(EXCHANGE_COPY, EXCHANGE_LOCK_SILENT, 100, 1500000),
         {u8"rodzaj: kopia tablicy zamka przed zapisem (R)", u8"czas: 2024-05-09 07:03:02",
          u8"wynik: zamek przestał odpowiadać", u8"bajty: 100 z 250", u8"najdłuższe oczekiwanie na bajt: 1500 ms"}},
    };
    for (const ExchangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        ReportFacts facts = SomeFacts();
        facts.exchange = c.exchange;
        std::vector<std::string> section = SectionOf(Format(facts), u8"[Ostatnia wymiana z zamkiem]");
        std::vector<std::string> expected;
        for (const char *line : c.lines)
            expected.push_back(Utf8(line));
        // Compares the section as a whole, so an extra, missing or reordered line fails too.
        EXPECT_EQ(section, expected);
    }
}

// Where the copies of locks' tables go and how many files are there, never
// their names (the times of reads) nor anything in them.
TEST(ReportText, TheCopiesFolderIsNamedWithItsNumberOfFiles)
{
    struct Case {
        const char *name;
        bool folderKnown;
        // 0 and -1 mean different things: a folder with no files prints "pliki: 0", while -1
        // prints that the folder does not exist yet.
        int files;
        std::vector<const char *> lines;
    };
    const Case cases[] = {
        {"three copies", true, 3, {u8"folder: C:\\users\\Łucja\\Dokumenty\\QT52804\\Kopie zamków", u8"pliki: 3"}},
        {"none yet", true, 0, {u8"folder: C:\\users\\Łucja\\Dokumenty\\QT52804\\Kopie zamków", u8"pliki: 0"}},
        {"the folder not made yet", true, -1,
         {u8"folder: C:\\users\\Łucja\\Dokumenty\\QT52804\\Kopie zamków", u8"pliki: folderu jeszcze nie ma"}},
        {"no Documents to name", false, -1, {u8"folder: nieznany"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReportFacts facts = SomeFacts();
        facts.copies.folderKnown = c.folderKnown;
        std::wcscpy(facts.copies.folder, L"C:\\users\\\u0141ucja\\Dokumenty\\QT52804\\Kopie zamk\u00f3w");
        facts.copies.files = c.files;
        std::vector<std::string> section = SectionOf(Format(facts), u8"[Kopie zamków]");
        std::vector<std::string> expected;
        for (const char *line : c.lines)
            expected.push_back(Utf8(line));
        EXPECT_EQ(section, expected);
    }
}

TEST(ReportText, ProgramSectionAndTheFileAsAWhole)
{
    ReportFacts facts = SomeFacts();
    std::wcscpy(facts.program.servicePack, L"Service Pack 3");
    std::strcpy(facts.program.wineVersion, "8.0");
    std::strcpy(facts.program.wineHost, "Linux 6.1.0");
    // The facts only point at this array, and Format runs on them twice, so it has to live to the
    // end of the test.
    PortFacts ports[2] = {{"COM1", L"Port szeregowy"}, {"COM7", L"USB Serial Port (COM7)"}};
    facts.ports = ports;
    facts.portCount = 2;
    std::string report = Format(facts);
    // An ASSERT, because the next line cuts off these three bytes; on a shorter report substr(3)
    // would throw.
    ASSERT_EQ(report.compare(0, 3, "\xEF\xBB\xBF"), 0) << "no UTF-8 byte-order mark";
    std::vector<std::string> lines = Lines(report.substr(3));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[Raport diagnostyczny QT52804-WH]");
    EXPECT_EQ(lines[1], "wersja raportu: 1");
    EXPECT_EQ(lines[2], u8"klucze zamka: raport nie zawiera żadnego klucza ani jego części");
    const std::vector<std::string> program = {
        u8"[Program]", u8"wersja: 1.0", u8"architektura: x64", u8"Windows 64-bitowy: tak",
        u8"Windows: 10.0.19045", u8"dodatek Service Pack: Service Pack 3", u8"Wine: 8.0",
        u8"system pod Wine: Linux 6.1.0", u8"strona kodowa ANSI: 1250", u8"strona kodowa OEM: 852", u8"dpi: 120"};
    auto start = std::find(lines.begin(), lines.end(), program[0]);
    ASSERT_NE(start, lines.end());
    // Compares eleven consecutive lines from the header on, which fixes their order and lets
    // nothing stand between them.
    EXPECT_EQ(std::vector<std::string>(start, start + program.size()), program);
    const std::vector<std::string> portLines = {u8"[Porty COM]", u8"liczba: 2", u8"COM1: Port szeregowy",
                                                u8"COM7: USB Serial Port (COM7)"};
    start = std::find(lines.begin(), lines.end(), portLines[0]);
    ASSERT_NE(start, lines.end());
    EXPECT_EQ(std::vector<std::string>(start, start + portLines.size()), portLines);
    // Every line outside the headers, blank lines and the token lines is "klucz: wartość".
    for (const std::string &line : lines) {
        if (line.empty() || line[0] == '[' || line.compare(0, 3, "SN=") == 0)
            continue;
        EXPECT_NE(line.find(": "), std::string::npos) << line;
    }
    // The same facts give the same bytes.
    EXPECT_EQ(Format(facts), report);
}

// Why an interface's EEPROM was not read: its chip, or the driver.
TEST(ReportText, EepromNotReadSaysWhy)
{
    // The chip type is 5 in both rounds and the EEPROM state stays "none"; only the listing's
    // canReadEeprom changes, so that alone must choose the reason.
    InterfaceDetails device = LibraryAnswered(Device(0, "COM3", 5), 2, 0);
    for (bool driverReadsEeprom : {true, false}) {
        ReportFacts facts = SomeFacts();
        facts.listing.canReadEeprom = driverReadsEeprom;
        facts.interfaces = &device;
        facts.interfaceCount = 1;
        facts.listing.count = 1;
        std::string report = Format(facts);
        const char *expected = driverReadsEeprom ? u8"odczyt EEPROM: nie dotyczy: ten układ nie ma numeru"
                                                 : u8"odczyt EEPROM: nie dotyczy: sterownik nie ma FT_ReadEE";
        EXPECT_NE(report.find(std::string("\r\n") + expected + "\r\n"), std::string::npos) << report;
        // The same fact is told a second time, in a line about the driver rather than the
        // interface, and the two must agree.
        EXPECT_NE(report.find(driverReadsEeprom ? u8"odczyt EEPROM (FT_ReadEE): możliwy"
                                                : u8"odczyt EEPROM (FT_ReadEE): niemożliwy"),
                  std::string::npos);
    }
}

TEST(ReportText, ListingThatFailedIsToldAndNoInterfaceFollows)
{
    struct Case {
        InterfaceListing outcome;
        FT_STATUS status;
        const char *line;
    } const cases[] = {
        {LISTING_NO_DRIVER, 0, u8"lista: niedostępna: FTD2XX.dll nie jest załadowana"},
        {LISTING_DRIVER_LACKS, 0, u8"lista: niedostępna: FTD2XX.dll nie ma funkcji listy"},
        {LISTING_FAILED, 18, u8"lista: błąd FT_CreateDeviceInfoList (status 18)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ReportFacts facts = SomeFacts();
        facts.listing.outcome = c.outcome;
        // The status is expected in the text only for the failed list call; the other two cases
        // leave it 0 and their lines show no number.
        facts.listing.listStatus = c.status;
        std::string report = Format(facts);
        EXPECT_NE(report.find(std::string("\r\n") + c.line + "\r\n"), std::string::npos) << report;
        // The blank after the word matters: it matches a header such as "[Interfejs 2]" but not
        // the section header "[Interfejsy]".
        EXPECT_EQ(report.find("[Interfejs "), std::string::npos);
        // SomeFacts says the EEPROM can be read and lists no missing driver functions, so the name
        // would appear only if the report went on to the EEPROM line after a failed listing.
        EXPECT_EQ(report.find("FT_ReadEE"), std::string::npos);
    }
}

}  // namespace
