// The page's own files, built into the program (cmake/embed_text.cmake
// writes them from src/report/page/).
#pragma once

#include <string_view>

extern const std::string_view PAGE_REPORT_HTML;
extern const std::string_view PAGE_REPORT_CSS;
extern const std::string_view PAGE_REPORT_JS;
extern const std::string_view PAGE_INDEX_HTML;
extern const std::string_view PAGE_INDEX_JS;
// What both pages' code uses, put before each.
extern const std::string_view PAGE_COMMON_JS;
