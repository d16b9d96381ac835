// A page made of one template and the texts it takes in: the page's own
// styles and code, the chart library and the drive's data. Each place in
// the template is a marker alone on its line (`/*@DATA@*/`); the texts are
// put in as they are, except what could end the element they stand in: a
// page holds data from a log, and a value must never become markup or code.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where Debian's libjs-dygraphs keeps the chart library, read when a page
// is made and put into it whole.
inline constexpr const char* REPORT_CHART_LIBRARY_DIR = "/usr/share/javascript/dygraphs";

struct ChartLibrary {
    std::string css;
    std::string js;
    std::string synchronizer_js;  // links the zoom and the cursor of several charts
};

// Reads the chart library's files. False, with the reason naming the file,
// when one cannot be read.
bool REPORT_read_chart_library(ChartLibrary& library, std::string& error,
                               const std::string& folder = REPORT_CHART_LIBRARY_DIR);

// The data as the text of a <script type="application/json"> element:
// `<`, `>`, `&` and the two line separators JavaScript reads as line ends
// written as \u escapes, so no value can end the element or start another.
std::string REPORT_json_in_script(const nlohmann::json& data);

// Code or styles made safe inside their <script> or <style> element: an
// element's end tag in them ("</script", any case) gets its slash escaped,
// which reads the same in a string, a regular expression or a comment.
std::string REPORT_code_in_element(std::string_view code, std::string_view element);

// A page's code as it goes into the page: the code both pages use
// (page/page_common.js), then the page's own.
std::string REPORT_page_code(std::string_view own);

// The template with each marker replaced by its text. Markers are looked
// for in the template only, never in what was put in. False, with the
// reason, when a marker is missing.
struct PageFill {
    std::string_view marker;  // e.g. "/*@DATA@*/"
    std::string_view text;
};
bool REPORT_fill_template(std::string_view page, const std::vector<PageFill>& fills, std::string& out,
                          std::string& error);
