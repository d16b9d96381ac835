/*
 * Turns a finished drive's files into a report and refreshes the folder's index. The report step
 * is skipped when the log is absent or empty, and a video is passed on only when it has content. A
 * failed report ends as a line on standard error, so the index step still runs.
 */
#include "app/drive_reports.hpp"

#include "core/text_shown.hpp"
#include "report/report_index.hpp"
#include "report/report_make.hpp"

#include <cstdio>
#include <sys/stat.h>

namespace {

// A file the drive wrote something into.
bool written(const std::string& path)
{
    struct stat info {};
    // lstat does not follow links, so a symbolic link counts as not written even when its target
    // has content.
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

}  // namespace

void APP_report_drive(const DriveFolder& drive, const std::string& config_path)
{
    if (!drive.stem().empty() && written(drive.log_path())) {
        ReportRequest request;
        request.log_path = drive.log_path();
        if (written(drive.video_path()))
            request.video_path = drive.video_path();
        request.config_path = config_path;
        request.copy_video = false;
        const ReportOutcome outcome = REPORT_make(request);
        for (const std::string& note : outcome.notes)
            std::fprintf(stderr, "Report: %s\n", note.c_str());
        if (!outcome.written)
            std::fprintf(stderr, "Report: %s\n", outcome.error.c_str());
    }
    APP_index_drives(drive.folder());
}

void APP_index_drives(const std::string& folder)
{
    std::string error;
    if (!REPORT_write_index(folder, error))
        std::fprintf(stderr, "Report: can't make the index of %s: %s\n", TEXT_shown(folder).c_str(), error.c_str());
}
