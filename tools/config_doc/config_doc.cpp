// Writes the configuration reference (docs/configuration.md) from the key
// tables, so each key is described in one place: its subsystem's table.
// The page's prose comes from a Markdown template; each line
// "@keys PREFIX..." there becomes the table of the keys whose names begin
// with one of the prefixes (a key goes to its longest matching prefix), and
// "@required" and "@optional" in the text become the counts of such keys.
// Every key must land in exactly one table.
#include "app/settings.hpp"
#include "core/config_key.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* KEYS_MARK = "@keys ";
constexpr int STATUS_USAGE = 2;
constexpr int STATUS_TEMPLATE = 1;

std::string cell(std::string text)
{
    std::string out;
    for (char c : text) {
        if (c == '|')
            out += '\\';
        out += c;
    }
    return out;
}

std::string need_text(const ConfigKey& key)
{
    if (key.need == KeyNeed::required)
        return "required";
    if (key.fallback.empty())
        return "optional; left out, see what it does";
    return "optional, default `" + key.fallback + "`";
}

std::string accepts_text(const ConfigKey& key)
{
    if (key.range)
        return KEY_range_text(*key.range) + (key.accepts.empty() ? "" : ", " + key.accepts);
    if (!key.accepts.empty())
        return key.accepts;
    switch (key.value) {
    case KeyValue::flag: return "0 or 1";
    case KeyValue::integer: return "a whole number";
    case KeyValue::real: return "a number";
    case KeyValue::lenient: break;
    }
    return "any";
}

std::vector<std::string> words_after(const std::string& line, std::size_t from)
{
    std::istringstream in(line.substr(from));
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The template line (its index) each key goes to: its longest matching prefix's.
std::map<std::string, std::size_t> place_keys(const KeyTable& keys, const std::vector<std::string>& lines)
{
    std::map<std::string, std::size_t> placed;
    std::map<std::string, std::size_t> prefix_length;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (!lines[index].starts_with(KEYS_MARK))
            continue;
        for (const std::string& prefix : words_after(lines[index], std::string(KEYS_MARK).size()))
            for (const ConfigKey& key : keys)
                if (key.name.starts_with(prefix) && prefix.size() > prefix_length[key.name]) {
                    prefix_length[key.name] = prefix.size();
                    placed[key.name] = index;
                }
    }
    return placed;
}

void replace_all(std::string& text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kantrel-config-doc TEMPLATE > docs/configuration.md\n");
        return STATUS_USAGE;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::fprintf(stderr, "kantrel-config-doc: can't read %s\n", argv[1]);
        return STATUS_TEMPLATE;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);

    const KeyTable& keys = SETTINGS_key_table();
    const auto placed = place_keys(keys, lines);
    int status = 0;
    std::size_t required = 0;
    for (const ConfigKey& key : keys) {
        required += key.need == KeyNeed::required ? 1 : 0;
        if (!placed.contains(key.name)) {
            std::fprintf(stderr, "kantrel-config-doc: no @keys line takes %s\n", key.name.c_str());
            status = STATUS_TEMPLATE;
        }
        if (key.description.empty()) {
            std::fprintf(stderr, "kantrel-config-doc: %s has no description\n", key.name.c_str());
            status = STATUS_TEMPLATE;
        }
    }

    std::ostringstream page;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (!lines[index].starts_with(KEYS_MARK)) {
            std::string line = lines[index];
            replace_all(line, "@required", std::to_string(required));
            replace_all(line, "@optional", std::to_string(keys.size() - required));
            page << line << '\n';
            continue;
        }
        page << "| Key | Required or optional | Takes | What it does |\n|---|---|---|---|\n";
        bool any = false;
        for (const ConfigKey& key : keys) {
            const auto found = placed.find(key.name);
            if (found == placed.end() || found->second != index)
                continue;
            any = true;
            page << "| `" << key.name << "` | " << need_text(key) << " | " << cell(accepts_text(key)) << " | "
                 << cell(key.description) << " |\n";
        }
        if (!any) {
            std::fprintf(stderr, "kantrel-config-doc: line %zu takes no key: %s\n", index + 1, lines[index].c_str());
            status = STATUS_TEMPLATE;
        }
    }
    if (status != 0)
        return status;
    std::cout << page.str();
    return 0;
}
