/*
 * Blocks the listed signals in the calling thread only, since pthread_sigmask changes just the
 * caller's mask, and threads it creates later inherit that mask.
 */
#include "base/workersignals.h"

#include <csignal>
#include <initializer_list>
#include <pthread.h>

void LeaveSignalsToMainThread()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGCHLD, SIGALRM})
        sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
