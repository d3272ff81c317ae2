/*
 * A 32-bit Windows program whose main thread is interrupted (suspended and
 * its context read, which Wine does with a signal) while it runs, after a
 * second thread has started. Each thread must still be itself afterwards:
 * the main thread keeps its own thread ID, and waits for the second one end
 * as they should. Under QEMU without tests/qemu's fix the main thread goes
 * on with the second thread's data and never ends.
 * Exit status: 0 as expected; 1 the main thread's ID changed or a wait failed.
 */
#include <windows.h>
#include <stdio.h>

static HANDLE mainThread;
static volatile LONG interruptionsDone;

enum { INTERRUPTIONS = 20 };

static DWORD WINAPI InterruptMainThread(void *unused)
{
    (void)unused;
    for (int i = 0; i < INTERRUPTIONS; i++) {
        CONTEXT context;
        SuspendThread(mainThread);
        context.ContextFlags = CONTEXT_FULL;
        GetThreadContext(mainThread, &context);
        ResumeThread(mainThread);
        Sleep(10);
    }
    InterlockedExchange(&interruptionsDone, 1);
    return 0;
}

int main(void)
{
    DWORD idBefore = GetCurrentThreadId();
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    HANDLE other = CreateThread(NULL, 0, InterruptMainThread, NULL, 0, NULL);
    if (other == NULL) {
        printf("no second thread: error %lu\n", GetLastError());
        return 1;
    }
    /* Busy, not waiting: Wine reaches a running thread with a signal. */
    while (!interruptionsDone)
        ;
    DWORD idAfter = GetCurrentThreadId();
    DWORD waited = WaitForSingleObject(other, 5000);
    printf("main thread ID %lu before, %lu after %d interruptions; the second thread's end: %s\n", idBefore,
           idAfter, INTERRUPTIONS, waited == WAIT_OBJECT_0 ? "seen" : "not seen");
    return idBefore == idAfter && waited == WAIT_OBJECT_0 ? 0 : 1;
}
