// Thread-checker builds only: Qt starts a QProcess with clone(CLONE_VM |
// CLONE_VFORK), and the checker's clone interceptor then runs its after-fork
// bookkeeping in the child on the parent's own thread state, which leaves the
// starting thread's locks, atomics and joins unseen from then on; as the
// checker's own vfork interceptor does, this turns such a clone into a fork.

#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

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
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
