// SIGINT and SIGTERM act as the quit key; a second one ends the program at once.
#pragma once

void SIGNAL_install();

// Puts /dev/null in place of a standard stream the program was started
// without, before anything else opens a file.
void SIGNAL_occupy_closed_streams();

// True once SIGINT or SIGTERM has arrived.
bool SIGNAL_quit_requested();
