#include "core/config.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <sys/stat.h>
#include <memory>
#include <new>

namespace {

constexpr int CTRL_Z = 0x1A;

enum class LineResult { complete, end_of_file, too_long };

// Reads one line without its break. CR LF, a lone CR and a lone LF each end a
// line once; Ctrl-Z ends the file; a line that the end of the file cuts off
// is discarded.
LineResult CFG_readline(std::FILE* file, std::string& line)
{
    line.clear();
    for (;;) {
        int c = std::fgetc(file);
        if (c == EOF || c == CTRL_Z)
            return LineResult::end_of_file;
        if (c == '\r') {
            int next = std::fgetc(file);
            if (next != '\n' && next != EOF)
                std::ungetc(next, file);
            break;
        }
        if (c == '\n')
            break;
        if (static_cast<int>(line.size()) == CFG_LINE_MAX)
            return LineResult::too_long;
        line.push_back(static_cast<char>(c));
    }
    // The line is text: a NUL byte ends it, as it would end any C string.
    line.resize(std::strlen(line.c_str()));
    return LineResult::complete;
}

bool CFG_is_comment(const std::string& line) { return line.find(';') != std::string::npos; }

bool CFG_is_assignment(const std::string& line) { return line.find('=') != std::string::npos; }

void CFG_strip_blanks(std::string& line)
{
    std::erase_if(line, [](char c) { return c == ' ' || c == '\t'; });
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::optional<std::string> CFG_getvalue(const char* line)
{
    const char* equals = std::strchr(line, '=');
    const char* text = equals ? equals + 1 : line + std::strlen(line);
    try {
        return std::string(text);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        std::perror("malloc(CFG_getvalue)");
        return std::nullopt;
    }
}

ConfigTable::ConfigTable(KeyTable keys) : keys_(std::move(keys)), values_(keys_.size()) {}

int ConfigTable::key_of_line(const std::string& line) const
{
    // Optional keys are found like required ones.
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (line.compare(0, keys_[i].name.size(), keys_[i].name) == 0)
            return static_cast<int>(i);
    return -1;
}

int ConfigTable::index_of(std::string_view name) const
{
    for (std::size_t i = 0; i < keys_.size(); ++i)
        if (keys_[i].name == name)
            return static_cast<int>(i);
    return -1;
}

int ConfigTable::load(const char* path, OtherLines others)
{
    if (path == nullptr)
        return 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    struct stat status {};
    if (file && fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
        file.reset();
        errno = EISDIR;
    }
    if (!file) {
        const int error = errno;
        std::fprintf(stderr, "Can't open %s\n%s\n", path, std::strerror(error));
        return 0;
    }

    std::string line;
    line.reserve(CFG_LINE_MAX + 1);
    int line_number = 0;
    std::size_t bytes_read = 0;
    for (;;) {
        LineResult got = CFG_readline(file.get(), line);
        if (got == LineResult::end_of_file)
            break;
        ++line_number;
        // A stream that never ends (a pipe, a device) is no configuration.
        bytes_read += line.size() + 1;
        if (bytes_read > CFG_FILE_MAX_BYTES) {
            std::fprintf(stderr, "Configuration file too large : more than %zu bytes\n", CFG_FILE_MAX_BYTES);
            return 0;
        }
        if (got == LineResult::too_long) {
            std::fprintf(stderr, "Line too long : line %d\nmore than %d characters\n",
                         line_number, CFG_LINE_MAX);
            return 0;
        }
        if (CFG_is_comment(line) || !CFG_is_assignment(line))
            continue;
        int key = key_of_line(line);
        if (key < 0 && others == OtherLines::skipped)
            continue;
        if (key < 0) {
            std::fprintf(stderr, "Can't define : line %d\n%s\n", line_number, line.c_str());
            return 0;
        }
        if (values_[key]) {
            std::fprintf(stderr, "Multiplex definition : line %d\n%s\n", line_number,
                         line.c_str());
            return 0;
        }
        CFG_strip_blanks(line);
        values_[key] = CFG_getvalue(line.c_str());
    }

    // Only the required keys are reported missing.
    int missing = 0;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (!values_[i] && keys_[i].need == KeyNeed::required) {
            std::fprintf(stderr, "The value is not defined : %s\n", keys_[i].name.c_str());
            ++missing;
        }
    }
    return missing == 0 ? 1 : 0;
}

const std::string* ConfigTable::value(std::string_view name) const
{
    int key = index_of(name);
    if (key < 0 || !values_[key])
        return nullptr;
    return &*values_[key];
}

bool ConfigTable::is_key(std::string_view name) const { return index_of(name) >= 0; }

void ConfigTable::clear()
{
    for (auto& value : values_)
        value.reset();
}

int CFG_to_integer(const char* text)
{
    if (text == nullptr)
        return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    long long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (magnitude <= static_cast<long long>(INT_MAX) + 1)
            magnitude = magnitude * 10 + (*p - '0');
    }
    long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double CFG_to_real(const char* text)
{
    if (text == nullptr)
        return 0.0;
    // The GUI toolkit adopts the user's locale, which may use a decimal
    // comma; configuration files always use the point.
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text, nullptr, c_locale);
}
