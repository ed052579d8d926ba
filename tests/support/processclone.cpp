// How a test program's QProcess starts a child, in two builds only.
//
// Thread-checker builds: Qt starts a QProcess with clone(CLONE_VM |
// CLONE_VFORK), and the checker's clone interceptor then runs its after-fork
// bookkeeping in the child on the parent's own thread state, which leaves the
// starting thread's locks, atomics and joins unseen from then on; as the
// checker's own vfork interceptor does, this turns such a clone into a fork.
//
// Cross builds run under qemu-user, which refuses CLONE_PIDFD (the kernel
// under it has it, so Qt asks for it): the child is made without it and its
// pidfd is opened after, which is the same while nothing else reaps it.

#include <dlfcn.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdarg>

#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x00001000
#endif

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list more;
    va_start(more, arg);
    pid_t *parentTid = va_arg(more, pid_t *);
    void *tls = va_arg(more, void *);
    pid_t *childTid = va_arg(more, pid_t *);
    va_end(more);
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    // The checker's interceptor, so that its fork bookkeeping still runs.
    static const auto next = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && !(flags & CLONE_THREAD))
        flags &= ~CLONE_VM;
#ifdef VARNIX_CLONE_WITHOUT_PIDFD
    if (flags & CLONE_PIDFD) {
        const int pid = next(fn, stack, flags & ~CLONE_PIDFD, arg, nullptr, tls, childTid);
        if (pid > 0)
            *reinterpret_cast<int *>(parentTid) = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        return pid;
    }
#endif
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
