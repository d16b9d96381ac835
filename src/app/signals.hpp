// SIGINT and SIGTERM act as the quit key; a second one ends the program at once.
#pragma once

void SIGNAL_install();

// True once SIGINT or SIGTERM has arrived.
bool SIGNAL_quit_requested();
