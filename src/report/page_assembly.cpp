#include "report/page_assembly.hpp"

#include "report/page_files.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

bool read_file(const std::string& path, std::string& text, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "can't read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view prefix)
{
    if (text.size() - at < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i])
            return false;
    return true;
}

}  // namespace

bool REPORT_read_chart_library(ChartLibrary& library, std::string& error, const std::string& folder)
{
    return read_file(folder + "/dygraph.min.css", library.css, error) &&
           read_file(folder + "/dygraph.min.js", library.js, error) &&
           read_file(folder + "/extras/synchronizer.js", library.synchronizer_js, error);
}

std::string REPORT_json_in_script(const nlohmann::json& data)
{
    // ASCII only: every other character, the line separators among them,
    // comes out as a \u escape. Invalid UTF-8 in a value is replaced.
    const std::string dumped = data.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(dumped.size() + dumped.size() / 16);
    for (char c : dumped) {
        // These three only occur inside strings in JSON text.
        switch (c) {
        case '<':
            out += "\\u003c";
            break;
        case '>':
            out += "\\u003e";
            break;
        case '&':
            out += "\\u0026";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string REPORT_code_in_element(std::string_view code, std::string_view element)
{
    std::string end_tag = "</";
    for (char c : element)
        end_tag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string out;
    out.reserve(code.size());
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '<' && starts_with_nocase(code, i, end_tag)) {
            out += "<\\/";
            ++i;  // the slash, written escaped
            continue;
        }
        out += code[i];
    }
    return out;
}

std::string REPORT_page_code(std::string_view own)
{
    std::string code(PAGE_COMMON_JS);
    code += '\n';
    code += own;
    return code;
}

bool REPORT_fill_template(std::string_view page, const std::vector<PageFill>& fills, std::string& out,
                          std::string& error)
{
    struct Place {
        std::size_t at;
        const PageFill* fill;
    };
    std::vector<Place> places;
    for (const PageFill& fill : fills) {
        const std::size_t at = page.find(fill.marker);
        if (at == std::string_view::npos) {
            error = "the page's template has no " + std::string(fill.marker);
            return false;
        }
        places.push_back({at, &fill});
    }
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.at < b.at; });
    std::size_t size = page.size();
    for (const Place& place : places)
        size += place.fill->text.size();
    out.clear();
    out.reserve(size);
    std::size_t from = 0;
    for (const Place& place : places) {
        out.append(page.substr(from, place.at - from));
        out.append(place.fill->text);
        from = place.at + place.fill->marker.size();
    }
    out.append(page.substr(from));
    return true;
}
