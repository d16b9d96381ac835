#include "app/app.hpp"

#include "app/drive_reports.hpp"
#include "app/exit.hpp"
#include "app/keys.hpp"
#include "app/options.hpp"
#include "app/signals.hpp"
#include "app/terminal_keys.hpp"
#include "app/window.hpp"
#include "capture/camera.hpp"
#include "capture/camera_settings.hpp"
#include "capture/microphone.hpp"
#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/gps_state.hpp"
#include "core/track_map.hpp"
#include "core/image_errors.hpp"
#include "core/log_queue.hpp"
#include "core/text_shown.hpp"
#include "core/version.hpp"
#include "drives/drive_folder.hpp"
#include "drives/drive_sweeper.hpp"
#include "drives/log_writer.hpp"
#include "ecu/ecu_link.hpp"
#include "gps/gps_receiver.hpp"
#include "overlay/compositor.hpp"
#include "record/record_settings.hpp"
#include "record/recorder.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>
#include <clocale>
#include <cstdio>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// The key loop waits 1 ms for a window key, then sleeps 10 ms: about 11 ms
// per pass, the resolution of the lap timer.
constexpr int KEY_WAIT_MS = 1;
constexpr std::uint32_t KEY_LOOP_SLEEP_MS = 10;

// Pause after stopping each thread, so the shutdown never rushes a device.
constexpr std::uint32_t SHUTDOWN_PAUSE_MS = 100;

// The sound queue holds two seconds of chunks of up to 20 ms: the recorder
// takes it every frame interval.
constexpr std::size_t SOUND_QUEUE_CHUNKS = 200;
constexpr int SOUND_CHUNK_MS = 20;

// The CSV log is written with ECU_LOG above 0 and something to log: the
// ECU's passes, or the GPS's fixes (a car without the ECU's cable).
bool logging(const Settings& settings) { return settings.ecu.log && (settings.ecu.use || settings.gps.use); }

// The records the threads share, owned here for the life of the program.
struct SharedRecords {
    SharedRecords(const Settings& settings, bool window)
        : log_queue(logging(settings) ? LOG_QUEUE_RECORDS : 0, {&lap_timer, &gps}),
          viewer(window),
          sound_queue(settings.sound.use ? SOUND_QUEUE_CHUNKS : 0,
                      static_cast<std::size_t>(settings.sound.rate_hz() / 1000 * SOUND_CHUNK_MS *
                                               std::max(settings.sound.channels, 1)))
    {
    }

    Statistics statistics;
    LapTimer lap_timer;
    GpsState gps;
    TrackMap track_map;
    LogQueue log_queue;
    PictureSlot<cv::Mat> screen_frame;
    ViewerOutbox viewer;
    SoundQueue sound_queue;
};

// The subsystems, each built with its settings and the records it uses. The
// log's records come from the ECU link and, for its GPS columns, from the
// GPS thread; the log writer writes them to `log_fd`.
struct Subsystems {
    Subsystems(const Settings& settings, SharedRecords& shared, int log_fd, const std::string& clock_steps_path)
        : log_writer(LogWriterSettings{settings.ecu.gps_columns, settings.ecu.debug, clock_steps_path,
                                       settings.ecu.gps_columns && settings.gps.sectors_on()},
                     shared.log_queue, log_fd),
          ecu(settings.ecu, shared.statistics, logging(settings) ? &shared.log_queue : nullptr),
          camera(settings.camera),
          // Without a camera the overlay is drawn on black.
          compositor(settings.overlay,
                     {settings.camera.use ? &camera : nullptr, shared.statistics, shared.lap_timer, &shared.gps,
                      &shared.track_map},
                     {shared.screen_frame, shared.viewer}),
          gps(settings.gps, shared.gps, shared.lap_timer,
              logging(settings) && settings.ecu.gps_columns ? &shared.log_queue : nullptr),
          microphone(MicrophoneSettings{settings.sound.rate_hz(), settings.sound.channels, settings.sound.debug},
                     shared.sound_queue),
          recorder(settings.record, shared.screen_frame, &shared.lap_timer, SoundInput{&shared.sound_queue, settings.sound})
    {
        if (settings.overlay.map.use)
            gps.show_on_map(shared.track_map);
    }

    // First: it ends after the threads that feed it.
    LogWriter log_writer;
    EcuLink ecu;
    CameraFeed camera;
    Compositor compositor;
    GpsReceiver gps;
    Microphone microphone;
    Recorder recorder;
};

void print_usage(const char* program, const char* arguments)
{
    std::printf("%s\n", VERSION_BANNER);
    std::printf("usage : %s %s\n", program, arguments);
}

void run_key_loop(SharedRecords& shared, const EcuLink& ecu, DriveFolder* drive, bool window)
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
                        KeyTargets{shared.lap_timer, shared.statistics, shared.viewer, ecu.running(), app_running,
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

// Consumers before producers, each thread stopped and waited for, with a
// pause after each. The window is closed unless its display is gone.
void shut_down(Subsystems& subsystems, SharedRecords& shared, DriveFolder* drive, DriveSweeper* sweeper,
               bool display_gone = false)
{
    shared.viewer.set_enabled(false);
    CLOCK_sleep_ms(SHUTDOWN_PAUSE_MS);
    subsystems.recorder.stop();
    CLOCK_sleep_ms(SHUTDOWN_PAUSE_MS);
    subsystems.compositor.stop();
    CLOCK_sleep_ms(SHUTDOWN_PAUSE_MS);
    subsystems.camera.stop();
    CLOCK_sleep_ms(SHUTDOWN_PAUSE_MS);
    if (subsystems.microphone.started()) {
        subsystems.microphone.stop();
        CLOCK_sleep_ms(SHUTDOWN_PAUSE_MS);
    }
    if (subsystems.gps.started()) {
        subsystems.gps.stop();
        CLOCK_sleep_ms(SHUTDOWN_PAUSE_MS);
    }
    subsystems.ecu.stop();
    CLOCK_sleep_ms(SHUTDOWN_PAUSE_MS);
    // After its producers, so their last records are written.
    subsystems.log_writer.stop();
    subsystems.ecu.close();
    subsystems.recorder.release();
    if (sweeper != nullptr)
        sweeper->stop();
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
    if (!drive.claim(CLOCK_local_time(), settings.record.use, logging(settings), error)) {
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
    // With --drives the wall clock's steps are kept beside the drive's log.
    const bool drive_log = drive && drive->log_file() != nullptr;
    Subsystems subsystems(settings, shared, drive_log ? ::fileno(drive->log_file()) : STDOUT_FILENO,
                          drive_log ? drive->clock_path() : std::string());
    // The sound source takes a moment to open (a sound server connects, a
    // device starts): it starts first, so the recording's sound begins with
    // its picture.
    if (settings.sound.use)
        subsystems.microphone.start();
    // The GPS before the ECU: the log's first lines may already have a fix.
    if (settings.gps.use)
        subsystems.gps.start();
    // A drive is recorded whatever the ECU does: one not there yet (unplugged,
    // or powered only at the next key position) is opened again by its
    // thread. Without --drives a missing ECU ends the start.
    if (settings.ecu.use && !subsystems.ecu.open(drive ? MissingPort::keep_trying : MissingPort::refuse)) {
        std::printf("Can't open SSM Device\n");
        return EXIT_ECU_OPEN;
    }
    // Once the link is open: a start that fails there leaves no log.
    if (logging(settings))
        subsystems.log_writer.start();
    if (settings.ecu.use)
        subsystems.ecu.start();
    else
        shared.statistics.reset();

    if (settings.camera.use)
        subsystems.camera.start();

    if (settings.record.use) {
        if (!subsystems.recorder.open(video_path)) {
            if (drive)
                drive->abandon();
            APP_exit_now(EXIT_VIDEO_OPEN);  // worker threads may be running already
        }
        subsystems.recorder.start();
    }

    if (settings.overlay.viewer_use)
        shared.viewer.set_enabled(true);

    subsystems.compositor.start();

    // While the drive is recorded, the disk is kept above its floor.
    std::optional<DriveSweeper> sweeper;
    if (drive) {
        const std::string folder = drive->folder();
        sweeper.emplace(*drive, [folder] { APP_index_drives(folder); });
        sweeper->start();
    }

    // Made before the handler is registered, so that it is destroyed after
    // the handler has run.
    shutdown_at_exit() = [&] {
        std::fprintf(stderr, "Window: the display went away; the drive is finished\n");
        shut_down(subsystems, shared, drive ? &*drive : nullptr, sweeper ? &*sweeper : nullptr, true);
        if (drive)
            APP_report_drive(*drive, line.config_path);
        // The toolkit's own clean-up would reach for the display again.
        APP_exit_now(EXIT_DISPLAY_GONE);
    };
    std::atexit(finish_drive_at_exit);
    run_key_loop(shared, subsystems.ecu, drive ? &*drive : nullptr, window);
    shutdown_at_exit() = nullptr;
    shut_down(subsystems, shared, drive ? &*drive : nullptr, sweeper ? &*sweeper : nullptr);
    if (drive)
        APP_report_drive(*drive, line.config_path);
    return EXIT_NORMAL;
}
