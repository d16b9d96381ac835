// Whole drive logs, as the report and exports read them back from disk:
// whatever a file holds, it is read or refused with a reason, and a log that
// is read is analysed, with the line inferred and with one given.
#include "drives/drive_laps.hpp"
#include "drives/drive_reader.hpp"

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static char path[] = "/tmp/kantrel-fuzz-drive-log-XXXXXX";
    static const int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;

    const DriveLogRead read = DRIVE_read_log(path, "");
    if (read.log.has_value() == !read.error.empty())
        std::abort();  // a log, or one reason: never both, never neither
    if (!read.log)
        return 0;
    const DriveAnalysis inferred = DRIVE_analyse(*read.log);
    const GeoLine line{{48.2610, 11.4330}, {48.2612, 11.4330}};
    const DriveAnalysis given = DRIVE_analyse(*read.log, line);
    if (inferred.rows.size() != read.log->rows.size() || given.rows.size() != read.log->rows.size())
        std::abort();
    return 0;
}
