/*
 * Runs the host and returns its result as the exit status.
 */
#include "host.h"

int main() { return folioxen::host::run(); }
