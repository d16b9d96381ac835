// The drives folder's index page (FOLDER/index.html): every drive with its
// date and start, duration, distance, laps, best lap, theoretical best and
// a link to its report; drives at the same track (start/finish lines within
// TRACK_SAME_LINE_M) grouped, with the best lap ever at that track.
//
// Each report carries its drive's summary near its top (a small JSON in a
// script element), so the index is made from the first bytes of each report
// instead of reading and analysing every log again.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// Two drives whose start/finish lines' middles lie this close were driven
// at the same track: a line is placed by hand or found in the log within a
// track's width of where another drive's was.
inline constexpr double TRACK_SAME_LINE_M = 50.0;

// The summary's element in a report, and how far into the file it is looked
// for (it comes before the chart library and the data).
inline constexpr const char* REPORT_SUMMARY_ID = "drive-summary";
inline constexpr std::size_t REPORT_SUMMARY_WITHIN_BYTES = 64 * 1024;

// The summary a report carries: name, start, duration_s, distance_m, laps,
// best_lap_s, theoretical_best_s, line ({"a":[lat,lon],"b":[lat,lon]} or null).
std::optional<nlohmann::json> REPORT_read_summary(const std::string& page_path);

// The index's data for the folder: its drives (oldest first) and tracks.
nlohmann::json REPORT_index_data(const std::string& folder);

// Writes FOLDER/index.html. False, with the reason.
bool REPORT_write_index(const std::string& folder, std::string& error);
