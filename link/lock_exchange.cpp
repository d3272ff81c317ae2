// The lock answers "R" with its 250 table bytes; after "W" it needs 500 ms
// to get ready and then takes 250 bytes.
#include "lock_exchange.h"

#include "FTD2XXMODULE.h"
#include "open_device.h"

unsigned char RxBuffer[1024];
DWORD BytesReceived;
DWORD BytesWritten;

static const unsigned char COMMAND_READ = 'R';
static const unsigned char COMMAND_WRITE = 'W';
static const DWORD WRITE_PREPARE_MS = 500;

// The driver waits for ever by default. At 9600 baud a byte takes about 1 ms
// and the interface hands bytes over in 16 ms packets, but the lock may need
// a good part of a second before it starts answering "R": a read that brings
// nothing for 1.5 s means the lock has stopped talking. A single byte that
// cannot be handed over within a second means the interface is stuck.
static const ULONG READ_TIMEOUT_MS = 1500;
static const ULONG WRITE_TIMEOUT_MS = 1000;

static ExchangeRecord lastExchange;

const ExchangeRecord &LastLockExchange()
{
    return lastExchange;
}

static void BeginRecord(bool write)
{
    lastExchange.made = true;
    lastExchange.write = write;
    GetLocalTime(&lastExchange.startedAt);
    lastExchange.outcome = EXCHANGE_NO_DEVICE;
    lastExchange.bytes = 0;
    lastExchange.longestByteWaitUs = 0;
}

static ExchangeResult EndRecord(ExchangeResult result)
{
    lastExchange.outcome = result.outcome;
    lastExchange.bytes = result.bytes;
    return result;
}

static LARGE_INTEGER Now()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

// Keeps the longest driver call for one byte, the one begun at `start`.
static void NoteByteWait(LARGE_INTEGER start)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    ULONGLONG us = (ULONGLONG)(Now().QuadPart - start.QuadPart) * 1000000u / (ULONGLONG)frequency.QuadPart;
    if (us > 0xFFFFFFFFu)
        us = 0xFFFFFFFFu;
    if (us > lastExchange.longestByteWaitUs)
        lastExchange.longestByteWaitUs = (DWORD)us;
}

// Sends one byte; true only when the driver took it.
static bool SendByte(const unsigned char *byte)
{
    BytesWritten = 0;
    ftStatus = ft_Write(ftHandle, const_cast<unsigned char *>(byte), 1, &BytesWritten);
    return ftStatus == FT_OK && BytesWritten == 1;
}

// Bounds every later read and write, empties both queues and sends the command.
static ExchangeOutcome StartExchange(unsigned char command)
{
    if (!DeviceIsOpen)
        return EXCHANGE_NO_DEVICE;
    ftStatus = ft_SetTimeouts(ftHandle, READ_TIMEOUT_MS, WRITE_TIMEOUT_MS);
    if (ftStatus != FT_OK)
        return EXCHANGE_COMMAND_FAILED;
    ft_Purge(ftHandle, FT_PURGE_RX | FT_PURGE_TX);
    return SendByte(&command) ? EXCHANGE_DONE : EXCHANGE_COMMAND_FAILED;
}

ExchangeResult ReadLockTable(unsigned char *cells, const ReadObserver &observer)
{
    BeginRecord(false);
    ExchangeResult result = {StartExchange(COMMAND_READ), 0};
    if (result.outcome != EXCHANGE_DONE)
        return EndRecord(result);
    observer.answerBegins(observer.context);
    while (result.bytes < LOCK_ANSWER_BYTES) {
        BytesReceived = 0;
        LARGE_INTEGER asked = Now();
        ftStatus = ft_Read(ftHandle, RxBuffer, 1, &BytesReceived);
        NoteByteWait(asked);
        if (ftStatus != FT_OK) {
            result.outcome = EXCHANGE_READ_FAILED;
            break;
        }
        if (BytesReceived == 0) {
            result.outcome = EXCHANGE_LOCK_SILENT;
            break;
        }
        cells[result.bytes] = RxBuffer[0];
        observer.byteArrived(cells[result.bytes], observer.context);
        result.bytes++;
    }
    return EndRecord(result);
}

ExchangeResult WriteLockTable(const unsigned char *cells)
{
    BeginRecord(true);
    ExchangeResult result = {StartExchange(COMMAND_WRITE), 0};
    if (result.outcome != EXCHANGE_DONE)
        return EndRecord(result);
    Sleep(WRITE_PREPARE_MS);
    for (; result.bytes < LOCK_ANSWER_BYTES; result.bytes++) {
        LARGE_INTEGER handed = Now();
        bool sent = SendByte(&cells[result.bytes]);
        NoteByteWait(handed);
        if (!sent) {
            result.outcome = EXCHANGE_WRITE_FAILED;
            break;
        }
    }
    return EndRecord(result);
}
