#include "app/subsystems.hpp"

#include "app/drive_reports.hpp"
#include "app/exit.hpp"
#include "capture/camera.hpp"
#include "capture/microphone.hpp"
#include "core/clock.hpp"
#include "drives/drive_sweeper.hpp"
#include "drives/log_writer.hpp"
#include "ecu/ecu_link.hpp"
#include "gps/gps_receiver.hpp"
#include "overlay/compositor.hpp"
#include "record/recorder.hpp"

#include <algorithm>
#include <optional>
#include <unistd.h>

namespace {

// Pause after stopping each thread, so the shutdown never rushes a device.
constexpr std::uint32_t SHUTDOWN_PAUSE_MS = 100;

// The sound queue holds two seconds of chunks of up to 20 ms: the recorder
// takes it every frame interval.
constexpr std::size_t SOUND_QUEUE_CHUNKS = 200;
constexpr int SOUND_CHUNK_MS = 20;

}  // namespace

bool APP_logging(const Settings& settings) { return settings.ecu.log && (settings.ecu.use || settings.gps.use); }

SharedRecords::SharedRecords(const Settings& settings, bool window)
    : log_queue(APP_logging(settings) ? LOG_QUEUE_RECORDS : 0, {&lap_timer, &gps}),
      viewer(window),
      sound_queue(settings.sound.use ? SOUND_QUEUE_CHUNKS : 0,
                  static_cast<std::size_t>(settings.sound.rate_hz() / 1000 * SOUND_CHUNK_MS *
                                           std::max(settings.sound.channels, 1)))
{
}

// The subsystems, each built with its settings and the records it uses. The
// log's records come from the ECU link and, for its GPS columns, from the
// GPS thread; the log writer writes them to `log_fd`.
struct Subsystems {
    Subsystems(const Settings& settings, SharedRecords& shared, int log_fd, const std::string& clock_steps_path)
        : log_writer(LogWriterSettings{settings.ecu.gps_columns, settings.ecu.debug, clock_steps_path,
                                       settings.ecu.gps_columns && settings.gps.sectors_on()},
                     shared.log_queue, log_fd),
          ecu(settings.ecu, shared.statistics, APP_logging(settings) ? &shared.log_queue : nullptr),
          camera(settings.camera),
          // Without a camera the overlay is drawn on black.
          compositor(settings.overlay,
                     {settings.camera.use ? &camera : nullptr, shared.statistics, shared.lap_timer, &shared.gps,
                      &shared.track_map},
                     {shared.screen_frame, shared.viewer}),
          gps(settings.gps, shared.gps, shared.lap_timer,
              APP_logging(settings) && settings.ecu.gps_columns ? &shared.log_queue : nullptr),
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
    // With --drives.
    std::optional<DriveSweeper> sweeper;
};

namespace {

// The program's parts, in the order they start. Each comes after the parts
// it needs; the log writer, which must write what its producers made up to
// their stop, ends in the release walk, after every thread that feeds it.
// The viewer, the recorder, the compositor, the camera and the ECU's polling
// are stopped, each with its pause, whether on or not: five pauses, so a
// shutdown takes as long whatever the configuration turns on.
std::vector<Part> program_parts(Subsystems& s, SharedRecords& shared, const Settings& settings, DriveFolder* drive,
                                const std::string& video_path)
{
    return {
        // While anything writes the drive, its disk is kept above the floor:
        // ended with the releases, once the files are complete.
        {.name = "drives sweeper", .on = drive != nullptr, .start = [&s] { s.sweeper->start(); },
         .release = [&s] { s.sweeper->stop(); }},
        // The sound source takes a moment to open (a sound server connects,
        // a device starts): it starts first, so the recording's sound begins
        // with its picture.
        {.name = "microphone", .on = settings.sound.use, .start = [&s] { s.microphone.start(); },
         .stop = [&s] { s.microphone.stop(); }},
        {.name = "GPS", .on = settings.gps.use, .start = [&s] { s.gps.start(); }, .stop = [&s] { s.gps.stop(); }},
        // A drive is recorded whatever the ECU does: one not there yet
        // (unplugged, or powered only at the next key position) is opened
        // again by its thread. Without --drives a missing ECU ends the start.
        {.name = "ECU line", .on = settings.ecu.use,
         .open = [&s, drive] { return s.ecu.open(drive != nullptr ? MissingPort::keep_trying : MissingPort::refuse); },
         .refusal = {EXIT_ECU_OPEN, "Can't open SSM Device"}, .release = [&s] { s.ecu.close(); }},
        // Once the ECU's line is open: a start that fails there leaves no log.
        {.name = "log writer", .on = APP_logging(settings), .needs = {"drives sweeper", "ECU line"},
         .start = [&s] { s.log_writer.start(); }, .release = [&s] { s.log_writer.stop(); }},
        // After the GPS: the log's first lines may already have a fix.
        // Without the ECU the meters show their start marks.
        {.name = "ECU polling", .on = settings.ecu.use, .needs = {"GPS", "ECU line", "log writer"},
         .start = [&s] { s.ecu.start(); }, .stop = [&s] { s.ecu.stop(); },
         .instead = [&shared] { shared.statistics.reset(); }, .stopped_when_off = true},
        {.name = "camera", .on = settings.camera.use, .start = [&s] { s.camera.start(); },
         .stop = [&s] { s.camera.stop(); }, .stopped_when_off = true},
        // Without a camera it draws on black.
        {.name = "compositor", .on = true, .needs = {"camera"}, .start = [&s] { s.compositor.start(); },
         .stop = [&s] { s.compositor.stop(); }},
        // Its open says why it failed; the drive is then abandoned.
        {.name = "recorder", .on = settings.record.use, .needs = {"drives sweeper", "microphone", "compositor"},
         .open = [&s, video_path] { return s.recorder.open(video_path); }, .refusal = {EXIT_VIDEO_OPEN, nullptr},
         .start = [&s] { s.recorder.start(); }, .stop = [&s] { s.recorder.stop(); },
         .release = [&s] { s.recorder.release(); }, .stopped_when_off = true},
        {.name = "viewer", .on = settings.overlay.viewer_use, .needs = {"compositor"},
         .start = [&shared] { shared.viewer.set_enabled(true); }, .stop = [&shared] { shared.viewer.set_enabled(false); },
         .stopped_when_off = true},
    };
}

}  // namespace

ProgramParts::ProgramParts(const Settings& settings, SharedRecords& shared, DriveFolder* drive,
                           const std::string& video_path)
    : drive_(drive), walk_(std::vector<Part>{})
{
    // With --drives the wall clock's steps are kept beside the drive's log.
    const bool drive_log = drive != nullptr && drive->log_file() != nullptr;
    subsystems_ = std::make_unique<Subsystems>(settings, shared, drive_log ? ::fileno(drive->log_file()) : STDOUT_FILENO,
                                               drive_log ? drive->clock_path() : std::string());
    if (drive != nullptr)
        subsystems_->sweeper.emplace(*drive, [folder = drive->folder()] { APP_index_drives(folder); });
    walk_ = PartWalk(program_parts(*subsystems_, shared, settings, drive, video_path));
}

ProgramParts::~ProgramParts() = default;

int ProgramParts::start()
{
    const int status = walk_.start();
    if (status == EXIT_NORMAL)
        return status;
    if (drive_ != nullptr)
        drive_->abandon();
    if (walk_.any_started())
        APP_exit_now(status);
    return status;
}

void ProgramParts::stop()
{
    walk_.stop([] { CLOCK_sleep_ms(SHUTDOWN_PAUSE_MS); });
}

bool ProgramParts::ecu_polling() const { return subsystems_->ecu.running(); }
