#pragma once

namespace folioxen::host {

class HostObserver;

// The program's start-up: chooses and loads the recent-project list, builds
// the application context on a thread with an 8 MiB stack, then runs the
// window until it closes. Answers the process's exit status: 0 after the
// window closed, 101 after a start-up failure, whose one line it has written
// on standard error. `observer` is for test programs only; the program passes
// none.
int run(const HostObserver* observer = nullptr);

}  // namespace folioxen::host
