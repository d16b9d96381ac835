#include "app/window.hpp"

#include <cstdlib>
#include <opencv2/core.hpp>
#include <opencv2/highgui.hpp>

namespace {

bool has_display()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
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

void WINDOW_close()
{
    try {
        cv::destroyWindow(WINDOW_NAME);
    } catch (const cv::Exception&) {
    }
}
