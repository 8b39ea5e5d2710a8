/* Preloaded into a program under test (LD_PRELOAD), it appends one line to
 * the file named by FOLIOXEN_SCRIPT_CONTEXT_LOG for every script context
 * created through the script engine's public entries:
 *
 *     <process id> <process name> <function>
 *
 * then calls the real function. WebKit's web process inherits the preload,
 * so its contexts are logged too, under its own process id and name. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void log_creation(const char* function) {
    const char* log_path = getenv("FOLIOXEN_SCRIPT_CONTEXT_LOG");
    if (log_path == NULL) return;
    char name[32] = "?";
    const int comm = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
    if (comm >= 0) {
        const ssize_t length = read(comm, name, sizeof name - 1);
        if (length > 0) name[name[length - 1] == '\n' ? length - 1 : length] = '\0';
        close(comm);
    }
    char line[128];
    const int length = snprintf(line, sizeof line, "%ld %s %s\n", (long)getpid(), name, function);
    /* One write of a whole line to a file opened for appending: lines of
     * several processes never interleave. */
    const int log = open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) return;
    if (write(log, line, (size_t)length) < 0) {
        /* Nothing to do: a lost line shows as a missing context. */
    }
    close(log);
}

/* Logs the call, then forwards it to the next definition of the same name.
 * The address dlsym answers is stored through an object pointer, the form
 * POSIX gives for turning it into a function pointer. */
#define LOGGED(function, parameters, arguments)               \
    void* function parameters {                               \
        log_creation(#function);                              \
        void* (*next) parameters = NULL;                      \
        *(void**)&next = dlsym(RTLD_NEXT, #function);         \
        return next arguments;                                \
    }

LOGGED(JSGlobalContextCreate, (void* global_class), (global_class))
LOGGED(JSGlobalContextCreateInGroup, (void* group, void* global_class), (group, global_class))
LOGGED(jsc_context_new, (void), ())
LOGGED(jsc_context_new_with_virtual_machine, (void* machine), (machine))
