#include "app/app.hpp"

#include "app/drive_reports.hpp"
#include "app/exit.hpp"
#include "app/keys.hpp"
#include "app/options.hpp"
#include "app/signals.hpp"
#include "app/subsystems.hpp"
#include "app/terminal_keys.hpp"
#include "app/window.hpp"
#include "capture/camera_settings.hpp"
#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/image_errors.hpp"
#include "core/text_shown.hpp"
#include "core/version.hpp"
#include "drives/drive_folder.hpp"
#include "overlay/overlay_settings.hpp"
#include "record/record_settings.hpp"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <utility>

namespace {

// The key loop waits 1 ms for a window key, then sleeps 10 ms: about 11 ms
// per pass, the resolution of the lap timer.
constexpr int KEY_WAIT_MS = 1;
constexpr std::uint32_t KEY_LOOP_SLEEP_MS = 10;

void print_usage(const char* program, const char* arguments)
{
    std::printf("%s\n", VERSION_BANNER);
    std::printf("usage : %s %s\n", program, arguments);
}

void run_key_loop(SharedRecords& shared, const ProgramParts& parts, DriveFolder* drive, bool window)
{
    std::function<void()> keep_drive;
    if (drive != nullptr)
        keep_drive = [drive] { drive->keep(); };
    cv::Mat shown;
    KeyHold hold;
    ClockStepWatch clock_steps;
    bool app_running = true;
    while (app_running) {
        if (shared.viewer.take(shown))
            WINDOW_show(shown);
        int key = WINDOW_poll_key(KEY_WAIT_MS);
        if (key < 0)
            key = TERM_poll_key();
        const std::uint32_t now_ms = CLOCK_tick_ms();
        if (hold.new_press(key, now_ms))
            KEY_command(key, now_ms,
                        KeyTargets{shared.lap_timer, shared.statistics, shared.viewer, parts.ecu_polling(), app_running,
                                   keep_drive});
        if (const std::int64_t step_us = clock_steps.look(); step_us != 0)
            std::fprintf(stderr, "Clock: the wall clock was set %+.3f s (the network time came, or it was set by "
                                 "hand); the log's dates follow it\n",
                         static_cast<double>(step_us) / 1e6);
        if (SIGNAL_quit_requested() || (window && WINDOW_closed()))
            app_running = false;
        shared.lap_timer.update(CLOCK_tick_ms());
        CLOCK_sleep_ms(KEY_LOOP_SLEEP_MS);
    }
}

// The parts stopped (consumers before producers) and released, then the
// drive's log closed. The window is closed unless its display is gone.
void shut_down(ProgramParts& parts, DriveFolder* drive, bool display_gone = false)
{
    parts.stop();
    if (drive != nullptr)
        drive->close_log();
    if (!display_gone)
        WINDOW_close();
}

// The toolkit ends the process with exit(1) when the display it draws on
// goes away (an X server that stops mid-drive), from inside the key loop's
// wait for a key. The drive is then finished as a quit finishes it, from
// the exit handler on the main thread: the subsystems still live on its
// stack, which exit() does not unwind. Set only while the key loop runs.
std::function<void()>& shutdown_at_exit()
{
    static std::function<void()> pending;
    return pending;
}

void finish_drive_at_exit()
{
    if (std::function<void()> pending = std::exchange(shutdown_at_exit(), nullptr))
        pending();
}

// Says why the command line was refused: the reason on standard error, the
// banner and the usage line on standard output.
int refuse_command_line(const char* program, const std::string& reason)
{
    std::fprintf(stderr, "%s\n", reason.c_str());
    print_usage(program, APP_OPTIONS_USAGE);
    return EXIT_BAD_OPTION;
}

// Makes the folder, makes room under the floor, then claims the drive's
// file pair. False, with the reason said, when the folder or a file cannot
// be made.
bool open_drive(DriveFolder& drive, const Settings& settings)
{
    std::string error;
    if (!drive.prepare(error)) {
        std::fprintf(stderr, "Can't make the drives folder %s: %s\n", TEXT_shown(drive.folder()).c_str(),
                     error.c_str());
        std::printf("Can't open %s\n", TEXT_shown(drive.folder()).c_str());
        return false;
    }
    drive.sweep();
    if (!drive.claim(CLOCK_local_time(), settings.record.use, APP_logging(settings), error)) {
        std::fprintf(stderr, "Can't create a drive in %s: %s\n", TEXT_shown(drive.folder()).c_str(), error.c_str());
        std::printf("Can't open %s\n", TEXT_shown(drive.folder()).c_str());
        return false;
    }
    return true;
}

}  // namespace

int APP_read_settings(const char* path, Settings& settings, SettingsReadFunction read)
{
    ConfigTable table(SETTINGS_key_table());
    if (!table.load(path))
        return EXIT_CONFIG_LOAD;
    if (!SETTINGS_check_version(table))
        return EXIT_CONFIG_VERSION;
    std::string unknown_key;
    settings = read(table, unknown_key);
    if (!unknown_key.empty()) {
        std::printf("CFG_value() : Can't find %s\n", unknown_key.c_str());
        return EXIT_LOOKUP_ERROR;
    }
    if (settings.refusal) {
        SETTINGS_print_value_error(*settings.refusal);
        return EXIT_CONFIG_VALUE;
    }
    return EXIT_NORMAL;
}

int APP_main(int argc, char** argv)
{
    // From the first moment on, a quit signal means an orderly shutdown:
    // one that arrives while devices are still being opened is acted on as
    // soon as the key loop starts.
    SIGNAL_occupy_closed_streams();
    SIGNAL_install();

    CommandLine line;
    if (std::string error; !APP_parse_command_line(argc, argv, line, error))
        return refuse_command_line(argv[0], error);
    if (line.help) {
        print_usage(argv[0], APP_OPTIONS_USAGE);
        return EXIT_NORMAL;
    }
    if (line.config_path == nullptr) {
        print_usage(argv[0], "[Configuration File]");
        return EXIT_NO_CONFIG_ARG;
    }
    Settings settings;
    if (int status = APP_read_settings(line.config_path, settings); status != EXIT_NORMAL)
        return status;
    // With --drives each drive names its own files (checked here by the
    // name's extension, made once the floor has made room).
    std::optional<DriveFolder> drive;
    std::string drive_video_path;
    if (line.drives) {
        drive.emplace(line.drives_folder, line.floor);
        drive_video_path = std::string("drive") + DRIVE_VIDEO_EXTENSION;
    }
    const char* video_path = line.drives ? drive_video_path.c_str() : line.video_path;
    if (settings.record.use && video_path == nullptr) {
        print_usage(argv[0], "[Configuration File] [Video File]");
        return EXIT_NO_VIDEO_ARG;
    }
    for (auto refused : {OVERLAY_refused_size(settings.overlay), CAMERA_refused_size(settings.camera)})
        if (refused) {
            SETTINGS_print_value_error(*refused);
            return EXIT_CONFIG_VALUE;
        }
    CAMERA_note_flip(settings.camera);
    if (settings.record.use && !RECORD_check_settings(settings.record, video_path))
        return EXIT_CONFIG_VALUE;
    // Sound goes into the video file: without a recording it is not heard.
    settings.sound.use = settings.sound.use && settings.record.use;
    if (settings.sound.use && !RECORD_check_sound_settings(settings.sound, video_path))
        return EXIT_CONFIG_VALUE;
    if (drive) {
        if (!open_drive(*drive, settings))
            return EXIT_VIDEO_OPEN;
        drive_video_path = drive->video_path();
        video_path = drive_video_path.c_str();
    }

    IMAGE_silent_errors();
    const bool window = WINDOW_open(settings.overlay.viewer_width, settings.overlay.viewer_height);
    // The GUI toolkit switched the process to the user's locale; the log and
    // the overlay print numbers with a decimal point whatever that says.
    std::setlocale(LC_NUMERIC, "C");
    TERM_keys_begin();
    std::fflush(stdout);

    SharedRecords shared(settings, window);
    ProgramParts parts(settings, shared, drive ? &*drive : nullptr, video_path != nullptr ? video_path : "");
    if (int status = parts.start(); status != EXIT_NORMAL)
        return status;

    // Made before the handler is registered, so that it is destroyed after
    // the handler has run.
    shutdown_at_exit() = [&] {
        std::fprintf(stderr, "Window: the display went away; the drive is finished\n");
        shut_down(parts, drive ? &*drive : nullptr, true);
        if (drive)
            APP_report_drive(*drive, line.config_path);
        // The toolkit's own clean-up would reach for the display again.
        APP_exit_now(EXIT_DISPLAY_GONE);
    };
    std::atexit(finish_drive_at_exit);
    run_key_loop(shared, parts, drive ? &*drive : nullptr, window);
    shutdown_at_exit() = nullptr;
    shut_down(parts, drive ? &*drive : nullptr);
    if (drive)
        APP_report_drive(*drive, line.config_path);
    return EXIT_NORMAL;
}
