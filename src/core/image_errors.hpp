// The image library's silent error mode.
#pragma once

// Its errors neither print nor end the program; each call site catches the
// error and goes on as if the call had not been made.
void IMAGE_silent_errors();
