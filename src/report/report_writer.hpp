// Writing a page: whole or not at all. The text goes to a file beside the
// target, is synced and renamed over it, so a reader (or a crash, or a full
// disk) never finds half a page, and a failed attempt leaves nothing behind.
#pragma once

#include <string>

bool REPORT_write_whole(const std::string& path, const std::string& text, std::string& error);
