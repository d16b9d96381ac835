// Values from outside as messages show them: one line, whatever they hold.
#include "core/text_shown.hpp"

#include <gtest/gtest.h>
#include <string>

TEST(TextShown, PlainTextAsItIsAnythingElseQuotedWithEscapes)
{
    const struct {
        std::string value, shown;
    } cases[] = {
        {"localhost:2947", "localhost:2947"},
        {"/var/lib/kantrel/drives", "/var/lib/kantrel/drives"},
        {"/media/my card/drives", "/media/my card/drives"},
        {"host\nname:2947", "\"host\\nname:2947\""},
        {"a\rb\tc", "\"a\\rb\\tc\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {std::string("nul\0byte", 8), "\"nul\\x00byte\""},
        {"\x1b[31mred", "\"\\x1b[31mred\""},
        {"Fahrzeug/\xc3\xa4", "\"Fahrzeug/\xc3\xa4\""},  // UTF-8 kept, quoted
        {"", "\"\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TEXT_shown(c.value), c.shown) << c.shown;
}
