// With --drives, the drives folder keeps a report of each drive, made when
// the drive ends, and an index of its drives (index.html), made again
// whenever its drives change (a drive ends, the floor deletes drives).
#pragma once

#include "drives/drive_folder.hpp"

#include <string>

// The report of the drive just ended (its log, its video when it has one,
// the start/finish line of the configuration it was recorded with), then
// the index. What fails is said on standard error; the drive is kept
// whatever happens here.
void APP_report_drive(const DriveFolder& drive, const std::string& config_path);

// The index of the folder's drives, made again.
void APP_index_drives(const std::string& folder);
