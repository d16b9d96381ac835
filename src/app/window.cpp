#include "app/window.hpp"

#include "core/text_shown.hpp"

#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>
#include <xcb/xcb.h>

namespace {

// The toolkit draws through X (this build has no Wayland platform; on a
// Wayland desktop XWayland gives DISPLAY). It aborts the program when the
// display named cannot be reached, so the display is tried first, with a
// connection of our own that is closed again at once.
bool has_display()
{
    const char* x11 = std::getenv("DISPLAY");
    if (x11 == nullptr || *x11 == '\0') {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if (wayland != nullptr && *wayland != '\0')
            std::fprintf(stderr, "Window: no DISPLAY beside WAYLAND_DISPLAY (the window needs X or XWayland): "
                                 "running without a window\n");
        return false;
    }
    xcb_connection_t* connection = xcb_connect(x11, nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error != 0)
        std::fprintf(stderr, "Window: can't reach the display %s (DISPLAY): running without a window\n",
                     TEXT_shown(x11).c_str());
    return error == 0;
}

}  // namespace

bool WINDOW_open(int width, int height)
{
    // Without a display the toolkit would abort the program on start. Its
    // off-screen platform then warns about window features it does not have,
    // which means nothing to a user without a screen (a rule the user set
    // is kept).
    const bool display = has_display();
    if (!display) {
        // The toolkit would try the display named all the same.
        unsetenv("DISPLAY");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QT_LOGGING_RULES", "default.warning=false", 0);
    }
    try {
        cv::namedWindow(WINDOW_NAME, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
        cv::resizeWindow(WINDOW_NAME, width, height);
    } catch (const cv::Exception&) {
        return false;
    }
    return display;
}

int WINDOW_poll_key(int delay_ms)
{
    try {
        return cv::waitKey(delay_ms);
    } catch (const cv::Exception&) {
        return -1;
    }
}

void WINDOW_show(const cv::Mat& picture)
{
    try {
        cv::imshow(WINDOW_NAME, picture);
    } catch (const cv::Exception&) {
    }
}

bool WINDOW_closed()
{
    try {
        // The toolkit destroys a window it was asked to close: the property
        // of a window that is gone is -1.
        return cv::getWindowProperty(WINDOW_NAME, cv::WND_PROP_VISIBLE) < 1;
    } catch (const cv::Exception&) {
        return true;
    }
}

void WINDOW_close()
{
    try {
        cv::destroyWindow(WINDOW_NAME);
    } catch (const cv::Exception&) {
    }
}
