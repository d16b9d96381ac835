#include "core/diagnostics.hpp"

#include <cstdarg>
#include <cstdio>

void Diagnostics::print(int level, const char* format, ...) const
{
    if (!shows(level))
        return;
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

void Diagnostics::dump(int level, const char* title, const std::uint8_t* bytes, int count,
                       const char* byte_format) const
{
    if (!shows(level))
        return;
    if (title != nullptr)
        std::fputs(title, stderr);
    for (int i = 0; i < count; ++i)
        std::fprintf(stderr, byte_format, bytes[i]);
    std::fputs("\n", stderr);
}
