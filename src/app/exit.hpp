// Ending the program from anywhere, with the terminal left as it was found.
#pragma once

// Flushes standard output and standard error, restores the terminal and ends
// the process at once with the status: worker threads may still be running,
// so no static destructor may run under them.
[[noreturn]] void APP_exit_now(int status);
