// The lock answers "R" with its 250 table bytes; after "W" it needs 500 ms
// to get ready and then takes 250 bytes, which it needs time to store.
#include "lock_exchange.h"

#include "FTD2XXMODULE.h"
#include "open_device.h"
#include "stopwatch.h"
#include "store_time.h"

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
// A whole answer takes about 270 ms. A line that brings a byte now and then,
// each within the time-out, would otherwise hold the window for minutes.
static const LONGLONG WHOLE_ANSWER_US = 5000000;
// The shortest wait the driver can be asked for: 0 would mean for ever.
static const ULONG SHORTEST_WAIT_MS = 1;

static ExchangeRecord lastExchange;

const ExchangeRecord &LastLockExchange()
{
    return lastExchange;
}

static void BeginRecord(ExchangeKind kind)
{
    lastExchange.made = true;
    lastExchange.kind = kind;
    GetLocalTime(&lastExchange.startedAt);
    lastExchange.outcome = EXCHANGE_NO_DEVICE;
    lastExchange.bytes = 0;
    lastExchange.longestByteWaitUs = 0;
}

// The answer was given up on before its end: the lock may still be sending it.
static bool AnswerGivenUp(ExchangeOutcome outcome)
{
    return outcome == EXCHANGE_LOCK_SILENT || outcome == EXCHANGE_ANSWER_TOO_SLOW ||
           outcome == EXCHANGE_READ_FAILED;
}

// After a failed exchange, the interface is closed where it can only fail
// from now on: a write that stopped after "W" leaves the lock waiting for
// the rest of its table, and only a new open (its break) starts it afresh;
// a pulled cable fails every later call. A lock whose answer was given up
// on is woken afresh: otherwise the rest of that answer, still on its way,
// would be read as the head of the next one.
static void SettleTheInterface(ExchangeOutcome outcome)
{
    if (outcome == EXCHANGE_DONE || outcome == EXCHANGE_NO_DEVICE)
        return;
    if (outcome == EXCHANGE_WRITE_FAILED || !DeviceStillThere()) {
        CloseDevice();
        return;
    }
    if (AnswerGivenUp(outcome) && !WakeLockAfresh())
        CloseDevice();
}

// Every exchange ends here: the interface is settled, and the record for
// the report takes what the caller is told.
static ExchangeResult EndExchange(ExchangeResult result)
{
    const bool wasOpen = DeviceIsOpen != 0;
    SettleTheInterface(result.outcome);
    result.interfaceClosed = wasOpen && !DeviceIsOpen;
    lastExchange.outcome = result.outcome;
    lastExchange.bytes = result.bytes;
    return result;
}

// Keeps the longest driver call for one byte, the one begun at `start`.
static void NoteByteWait(LARGE_INTEGER start)
{
    LONGLONG us = MicrosecondsSince(start);
    if (us > 0xFFFFFFFF)
        us = 0xFFFFFFFF;
    if (us > (LONGLONG)lastExchange.longestByteWaitUs)
        lastExchange.longestByteWaitUs = (DWORD)us;
}

// Sends one byte; true only when the driver took it.
static bool SendByte(const unsigned char *byte)
{
    BytesWritten = 0;
    ftStatus = ft_Write(ftHandle, const_cast<unsigned char *>(byte), 1, &BytesWritten);
    return ftStatus == FT_OK && BytesWritten == 1;
}

// How the start of an exchange went.
enum ExchangeStart {
    STARTED,             // the command byte went out
    START_NO_DEVICE,     // no interface open: no driver call was made
    START_NOT_BOUNDED,   // the time-outs could not be set: nothing was sent
    START_COMMAND_LOST,  // the driver did not take the command byte (it may have sent it)
};

// Bounds every later read and write, empties both queues and sends the command.
static ExchangeStart StartExchange(unsigned char command)
{
    if (!DeviceIsOpen)
        return START_NO_DEVICE;
    WaitUntilTableStored();
    ftStatus = ft_SetTimeouts(ftHandle, READ_TIMEOUT_MS, WRITE_TIMEOUT_MS);
    if (ftStatus != FT_OK)
        return START_NOT_BOUNDED;
    ft_Purge(ftHandle, FT_PURGE_RX | FT_PURGE_TX);
    return SendByte(&command) ? STARTED : START_COMMAND_LOST;
}

static ExchangeOutcome OutcomeOfStart(ExchangeStart start)
{
    switch (start) {
    case STARTED: return EXCHANGE_DONE;
    case START_NO_DEVICE: return EXCHANGE_NO_DEVICE;
    case START_NOT_BOUNDED:
    case START_COMMAND_LOST: break;
    }
    return EXCHANGE_COMMAND_FAILED;
}

// How long the read of the next byte may wait, with `leftUs` of the
// answer's time left: READ_TIMEOUT_MS, less near the end so that no wait
// runs past it, and once it is over only as long as it takes to hand over
// a byte that is already there.
static ULONG ByteWaitMs(LONGLONG leftUs)
{
    if (leftUs >= (LONGLONG)READ_TIMEOUT_MS * 1000)
        return READ_TIMEOUT_MS;
    if (leftUs < (LONGLONG)SHORTEST_WAIT_MS * 1000)
        return SHORTEST_WAIT_MS;
    return (ULONG)(leftUs / 1000);
}

// Sends "R" and reads its answer into cells, telling the observer (if any)
// of each byte. The lock gets 5 s for its whole answer: a byte that comes
// later is not waited for. Bytes that came in time are still read (a slow
// computer may take longer to take them in).
static ExchangeResult ReadAnswer(unsigned char *cells, const ReadObserver *observer)
{
    ExchangeResult result = {OutcomeOfStart(StartExchange(COMMAND_READ)), 0, false};
    if (result.outcome != EXCHANGE_DONE)
        return result;
    const LARGE_INTEGER commandSent = Now();
    if (observer)
        observer->answerBegins(observer->context);
    ULONG byteWaitMs = READ_TIMEOUT_MS;
    while (result.bytes < LOCK_ANSWER_BYTES) {
        ULONG waitMs = ByteWaitMs(WHOLE_ANSWER_US - MicrosecondsSince(commandSent));
        if (waitMs != byteWaitMs) {
            byteWaitMs = waitMs;
            ftStatus = ft_SetTimeouts(ftHandle, byteWaitMs, WRITE_TIMEOUT_MS);
            if (ftStatus != FT_OK) {
                result.outcome = EXCHANGE_READ_FAILED;
                break;
            }
        }
        BytesReceived = 0;
        LARGE_INTEGER asked = Now();
        ftStatus = ft_Read(ftHandle, RxBuffer, 1, &BytesReceived);
        NoteByteWait(asked);
        if (ftStatus != FT_OK) {
            result.outcome = EXCHANGE_READ_FAILED;
            break;
        }
        if (BytesReceived == 0) {
            result.outcome = byteWaitMs < READ_TIMEOUT_MS ? EXCHANGE_ANSWER_TOO_SLOW : EXCHANGE_LOCK_SILENT;
            break;
        }
        cells[result.bytes] = RxBuffer[0];
        if (observer)
            observer->byteArrived(cells[result.bytes], observer->context);
        result.bytes++;
    }
    return result;
}

ExchangeResult ReadLockTable(unsigned char *cells, const ReadObserver &observer)
{
    BeginRecord(EXCHANGE_READ);
    return EndExchange(ReadAnswer(cells, &observer));
}

ExchangeResult WriteLockTable(const unsigned char *cells)
{
    BeginRecord(EXCHANGE_WRITE);
    ExchangeStart start = StartExchange(COMMAND_WRITE);
    // The driver may have sent a "W" it reports as not taken: the lock would
    // then take the next write's "W" and 249 bytes as its table.
    ExchangeResult result = {start == START_COMMAND_LOST ? EXCHANGE_WRITE_FAILED : OutcomeOfStart(start), 0, false};
    if (start != STARTED)
        return EndExchange(result);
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
    if (result.outcome == EXCHANGE_DONE)
        NoteWholeTableHanded();
    return EndExchange(result);
}

ExchangeResult ReadLockTableAside(ExchangeKind kind, unsigned char *cells)
{
    BeginRecord(kind);
    return EndExchange(ReadAnswer(cells, nullptr));
}
