#include "core/app.hpp"

#include "capture/camera.hpp"
#include "core/config.hpp"
#include "core/exit.hpp"
#include "core/image_errors.hpp"
#include "core/keys.hpp"
#include "core/laptimer.hpp"
#include "core/live_state.hpp"
#include "core/platform.hpp"
#include "core/signals.hpp"
#include "core/terminal_keys.hpp"
#include "core/viewer_outbox.hpp"
#include "core/window.hpp"
#include "core/worker.hpp"
#include "ecu/serial_port.hpp"
#include "ecu/ssm.hpp"
#include "ecu/ssm_thread.hpp"
#include "overlay/compositor.hpp"
#include "record/recorder.hpp"

#include <clocale>
#include <cstdio>
#include <utility>
#include <opencv2/core.hpp>

namespace {

// The key loop waits 1 ms for a window key, then sleeps 10 ms: about 11 ms
// per pass, the resolution of the lap timer.
constexpr int KEY_WAIT_MS = 1;
constexpr std::uint32_t KEY_LOOP_SLEEP_MS = 10;

// Pause after stopping each thread, so the shutdown never rushes a device.
constexpr std::uint32_t SHUTDOWN_PAUSE_MS = 100;

struct Workers {
    Worker ssm;
    Worker camera;
    Worker record;
    Worker screen;
};

// Shown behind the overlay when no camera is used; never written again.
cv::Mat still_background;

void publish_still_background()
{
    int width = CFG_integer("CAMERA_0_SIZE_X");
    int height = CFG_integer("CAMERA_0_SIZE_Y");
    if (width <= 0 || height <= 0)
        return;  // no background at all: the overlay is drawn on what the screen holds
    try {
        still_background = cv::Mat::zeros(height, width, CV_8UC3);
        camera_frame.publish(&still_background);
    } catch (const cv::Exception&) {
    }
}

void run_key_loop()
{
    cv::Mat shown;
    app_running = true;
    while (app_running) {
        if (viewer_outbox.take(shown))
            WINDOW_show(shown);
        int key = WINDOW_poll_key(KEY_WAIT_MS);
        if (key < 0)
            key = TERM_poll_key();
        KEY_command(key, tick_ms());
        if (SIGNAL_quit_requested())
            app_running = false;
        LAPTIME_update(tick_ms());
        sleep_ms(KEY_LOOP_SLEEP_MS);
    }
}

void shut_down(Workers& workers)
{
    shutdown_started = true;
    viewer_enabled = false;
    sleep_ms(SHUTDOWN_PAUSE_MS);
    stop_worker(record_running, workers.record);
    sleep_ms(SHUTDOWN_PAUSE_MS);
    stop_worker(screen_running, workers.screen);
    sleep_ms(SHUTDOWN_PAUSE_MS);
    stop_worker(camera_running, workers.camera);
    sleep_ms(SHUTDOWN_PAUSE_MS);
    stop_worker(ssm_running, workers.ssm);
    sleep_ms(SHUTDOWN_PAUSE_MS);
    if (ssm_device)
        SSM_close(std::move(ssm_device));
    RECORD_release_writer();
    WINDOW_close();
}

}  // namespace

int kantrel_main(int argc, char** argv)
{
    // From the first moment on, a quit signal means an orderly shutdown:
    // one that arrives while devices are still being opened is acted on as
    // soon as the key loop starts.
    SIGNAL_install();
    LAPTIME_clear();

    if (argc < 2) {
        std::printf("%s\n", BANNER);
        std::printf("usage : %s [Configuration File]\n", argv[0]);
        return EXIT_NO_CONFIG_ARG;
    }
    if (!CFG_load(argv[1]))
        return EXIT_CONFIG_LOAD;
    if (!CFG_check_version())
        return EXIT_CONFIG_VERSION;
    const char* video_path = argc >= 3 ? argv[2] : nullptr;
    if (CFG_integer("RECORD_USE") == 1 && video_path == nullptr) {
        std::printf("%s\n", BANNER);
        std::printf("usage : %s [Configuration File] [Video File]\n", argv[0]);
        return EXIT_NO_VIDEO_ARG;
    }
    if (CFG_integer("RECORD_USE") == 1 && !RECORD_check_settings(video_path))
        return EXIT_RECORD_SETTINGS;

    IMAGE_silent_errors();
    WINDOW_open(CFG_integer("VIEWER_SIZE_X"), CFG_integer("VIEWER_SIZE_Y"));
    // The GUI toolkit switched the process to the user's locale; the log and
    // the overlay print numbers with a decimal point whatever that says.
    std::setlocale(LC_NUMERIC, "C");
    TERM_keys_begin();
    std::fflush(stdout);

    Workers workers;
    if (CFG_integer("ECU_USE") == 1) {
        COM_port.port_number = CFG_integer("ECU_PORT");
        ssm_device = SSM_open();
        if (!ssm_device) {
            std::printf("Can't open SSM Device\n");
            return EXIT_ECU_OPEN;
        }
        COM_purge(&COM_port);
        workers.ssm.start(THREAD_ssm);
    } else
        STAT_reset();

    if (CFG_integer("CAMERA_USE") >= 1)
        workers.camera.start(THREAD_camera);
    else
        publish_still_background();

    if (CFG_integer("RECORD_USE") == 1) {
        if (!RECORD_open_writer(video_path))
            exit_now(EXIT_VIDEO_OPEN);  // worker threads may be running already
        workers.record.start(THREAD_record);
    }

    if (CFG_integer("VIEWER_USE") == 1)
        viewer_enabled = true;

    workers.screen.start(THREAD_screen);

    run_key_loop();
    shut_down(workers);
    return EXIT_NORMAL;
}
