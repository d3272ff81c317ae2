/*
 * Preloaded into 32-bit Wine processes where QEMU runs 32-bit programs
 * (scripts/wine-run), so that each thread keeps its own TEB and C library
 * thread data when a signal handler reloads its segment registers.
 *
 * QEMU's user-mode emulator keeps one descriptor table for all threads of a
 * process, so the thread-local slots that set_thread_area fills hold the
 * values of whichever thread set them last. Wine gives every thread its TEB
 * in %fs and the C library its thread data in %gs through those slots, and
 * Wine's signal handlers reload both: after a second thread exists (the file
 * dialog's drag-and-drop server, say), a signal to the first thread makes it
 * run on the second thread's data, and it waits for ever on the second
 * thread's server pipe. So before each of Wine's handlers runs, the slots of
 * the thread that took the signal are pointed back at its own data, which
 * it still has cached in its segment registers at that moment.
 *
 * i386 only, without the C library (its 32-bit development files need not
 * be installed): raw system calls.
 */
typedef unsigned int u32;

struct user_desc {
    u32 entry_number, base_addr, limit, flags;
};

/* The C library's and the kernel's forms of a signal action. */
struct libc_sigaction {
    void *handler;
    u32 mask[32];
    int flags;
    void *restorer;
};
struct kernel_sigaction {
    void *handler;
    u32 flags;
    void *restorer;
    u32 mask[2];
};

enum {
    SYS_rt_sigaction = 174,
    SYS_set_thread_area = 243,
    SYS_get_thread_area = 244,
    FLAG_SIGINFO = 4,
    FLAG_RESTORER = 0x04000000,
    SIGNALS = 65,
};

static long syscall4(long number, long a, long b, long c, long d)
{
    long result;
    __asm__ volatile("int $0x80" : "=a"(result) : "0"(number), "b"(a), "c"(b), "d"(c), "S"(d) : "memory");
    return result;
}

/* Points the slot behind a descriptor-table selector at `base`. */
static void own_slot(unsigned short selector, u32 base)
{
    struct user_desc slot;
    if (selector == 0 || (selector & 4))
        return; /* no selector, or a local-table one: private to its thread already */
    slot.entry_number = selector >> 3;
    if (syscall4(SYS_get_thread_area, (long)&slot, 0, 0, 0) < 0 || slot.base_addr == base)
        return;
    slot.entry_number = selector >> 3;
    slot.base_addr = base;
    syscall4(SYS_set_thread_area, (long)&slot, 0, 0, 0);
}

static void *wine_handlers[SIGNALS];

static void handler_with_own_slots(int signal, void *info, void *context)
{
    unsigned short fs, gs;
    u32 base;
    __asm__ volatile("movw %%gs,%0" : "=r"(gs));
    if (gs && !(gs & 4)) {
        __asm__ volatile("movl %%gs:0,%0" : "=r"(base)); /* the C library's thread block points at itself */
        own_slot(gs, base);
    }
    __asm__ volatile("movw %%fs,%0" : "=r"(fs));
    if (fs && !(fs & 4)) {
        __asm__ volatile("movl %%fs:0x18,%0" : "=r"(base)); /* the TEB's own address */
        own_slot(fs, base);
    }
    ((void (*)(int, void *, void *))wine_handlers[signal])(signal, info, context);
}

/* What the C library's sigaction hands the kernel as the way back from a handler. */
extern void restore_after_siginfo_handler(void);
extern void restore_after_plain_handler(void);
__asm__(".text\n"
        "restore_after_siginfo_handler:\n\tmovl $173,%eax\n\tint $0x80\n"
        "restore_after_plain_handler:\n\tpopl %eax\n\tmovl $119,%eax\n\tint $0x80\n");

/* Takes the place of the C library's sigaction; Wine installs its handlers through it. */
int sigaction(int signal, const struct libc_sigaction *action, struct libc_sigaction *old)
{
    struct kernel_sigaction kernel_action, kernel_old;
    if (action) {
        kernel_action.handler = action->handler;
        kernel_action.flags = (u32)action->flags | FLAG_RESTORER;
        kernel_action.restorer = (action->flags & FLAG_SIGINFO) ? (void *)restore_after_siginfo_handler
                                                                : (void *)restore_after_plain_handler;
        kernel_action.mask[0] = action->mask[0];
        kernel_action.mask[1] = action->mask[1];
        /* A real handler (not SIG_DFL 0 or SIG_IGN 1) of Wine's kind goes through the wrapper. */
        if ((action->flags & FLAG_SIGINFO) && signal > 0 && signal < SIGNALS && (u32)action->handler > 1) {
            wine_handlers[signal] = action->handler;
            kernel_action.handler = (void *)handler_with_own_slots;
        }
    }
    if (syscall4(SYS_rt_sigaction, signal, action ? (long)&kernel_action : 0, old ? (long)&kernel_old : 0, 8) < 0)
        return -1;
    if (old) {
        int i;
        old->handler = kernel_old.handler == (void *)handler_with_own_slots ? wine_handlers[signal]
                                                                             : kernel_old.handler;
        old->flags = (int)kernel_old.flags;
        old->restorer = kernel_old.restorer;
        for (i = 0; i < 32; i++)
            old->mask[i] = i < 2 ? kernel_old.mask[i] : 0;
    }
    return 0;
}
