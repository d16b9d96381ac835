// Writing a small file whole: every byte of the text to the descriptor (a
// write cut short or interrupted is taken up where it stopped), then synced
// to the disk, for files that must survive a power cut as soon as written.
#pragma once

#include <string_view>

// 0 when all of `text` was written and synced, else the errno of the first
// failure (ENOSPC for a write that took nothing).
int FILE_write_synced(int fd, std::string_view text);
