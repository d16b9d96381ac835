// Command keys typed in the terminal, for a car computer without a screen and
// for users who start the program from a shell.
#pragma once

// When standard input is a terminal owned by this process's foreground group,
// switches it to unbuffered, silent input (Ctrl-C still sends SIGINT).
// Returns whether terminal keys are read.
bool TERM_keys_begin();

// The next byte typed, or -1 when none is waiting. Never blocks.
int TERM_poll_key();

// Puts the terminal back as it was found. Idempotent and async-signal-safe,
// so the exit paths and the signal handler may all call it.
void TERM_keys_restore();
