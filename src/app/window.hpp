// The viewer window "Kantrel". Every call here runs on the main thread: the
// GUI toolkit allows window calls only on the thread that created the window.
#pragma once

#include <opencv2/core/mat.hpp>

inline constexpr const char* WINDOW_NAME = "Kantrel";

// Creates the window, auto-sized and without toolbar or status bar, then asks
// for the viewer size. Without a display the window lives on the toolkit's
// off-screen platform, so the program runs headless. True when the window
// is real (a display shows it).
bool WINDOW_open(int width, int height);

// Waits up to delay_ms for a key and lets the window process its events.
// The key's character code, or -1.
int WINDOW_poll_key(int delay_ms);

void WINDOW_show(const cv::Mat& picture);

// Whether the window a display showed has been closed from outside (its
// close button, the window manager's close request): the driver asked to
// quit as with Q.
bool WINDOW_closed();

void WINDOW_close();
