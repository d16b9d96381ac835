#include "core/text_shown.hpp"

#include <algorithm>
#include <cstdio>

namespace {

bool plain(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; }

}  // namespace

std::string TEXT_shown(std::string_view value)
{
    const auto is_plain = [](char c) { return plain(static_cast<unsigned char>(c)); };
    if (!value.empty() && std::all_of(value.begin(), value.end(), is_plain))
        return std::string(value);
    std::string shown = "\"";
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case '\t': shown += "\\t"; break;
        case '"': shown += "\\\""; break;
        case '\\': shown += "\\\\"; break;
        default:
            if (byte >= 0x20 && byte != 0x7f) {
                shown += c;  // printable, or a byte of UTF-8 text
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                shown += escaped;
            }
        }
    }
    return shown + "\"";
}
