// The signals that end the process by default and come from outside (in raw
// mode the keyboard sends none of them): the terminal ends through its
// give-back on each of them, a run without the terminal writes out its held
// records on each before the default action (but for one it ignores: the batch
// run ignores SIGPIPE, so that a reader that goes away never stops a conversion
// part-way). The program's own faults (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) are not among them, nor SIGXFSZ, which is
// ignored so that writing past a file-size limit fails as a full disk does.
#pragma once

#include <signal.h>

constexpr int EndSignals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2,
                              SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU};
