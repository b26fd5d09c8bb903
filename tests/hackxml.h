// Reads an xscreensaver hack description the way its settings dialog does, as far as the tests
// need: the start tags in document order, and the command line composed from the defaults.
#pragma once

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hackxml {

struct element {
    std::string name;
    std::map<std::string, std::string> attrs;
};

inline std::string unescape(const std::string& text) {
    static const std::pair<const char*, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool done = false;
        for (const auto& [entity, c] : entities) {
            if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                out += c;
                i += std::char_traits<char>::length(entity);
                done = true;
                break;
            }
        }
        if (!done)
            out += text[i++];
    }
    return out;
}

// Every start tag (and empty-element tag) in document order, with its attributes. Declarations,
// comments and end tags are passed over.
inline std::vector<element> elements(const std::string& xml) {
    std::vector<element> found;
    for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
        if (xml.compare(at, 4, "<!--") == 0) {
            at = xml.find("-->", at);
            if (at == std::string::npos)
                break;
            continue;
        }
        if (at + 1 >= xml.size() || xml[at + 1] == '/' || xml[at + 1] == '?' || xml[at + 1] == '!')
            continue;
        size_t end = xml.find('>', at);
        if (end == std::string::npos)
            break;
        std::string tag = xml.substr(at + 1, end - at - 1);
        element e;
        size_t p = 0;
        while (p < tag.size() && !std::isspace(static_cast<unsigned char>(tag[p])) && tag[p] != '/')
            e.name += tag[p++];
        for (;;) {
            while (p < tag.size() && (std::isspace(static_cast<unsigned char>(tag[p])) || tag[p] == '/'))
                ++p;
            size_t eq = tag.find('=', p);
            if (p >= tag.size() || eq == std::string::npos)
                break;
            std::string key = tag.substr(p, eq - p);
            while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back())))
                key.pop_back();
            size_t open = tag.find_first_of("\"'", eq);
            if (open == std::string::npos)
                break;
            size_t close = tag.find(tag[open], open + 1);
            if (close == std::string::npos)
                break;
            e.attrs[key] = unescape(tag.substr(open + 1, close - open - 1));
            p = close + 1;
        }
        found.push_back(e);
        at = end;
    }
    return found;
}

inline std::string readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An arg with its first '%' replaced by value, split into words at white space, as the shell
// that runs the hack splits it.
inline std::vector<std::string> fill(const std::string& arg, const std::string& value) {
    std::string text = arg;
    size_t percent = text.find('%');
    if (percent != std::string::npos)
        text.replace(percent, 1, value);
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The command line the settings dialog composes from the defaults alone: each command's arg and
// each number's arg with its default, in document order. Everything else (an empty file field,
// a select at its option without arg-set, an unchecked box) adds nothing.
inline std::vector<std::string> defaultcommand(const std::string& xml) {
    std::vector<std::string> words;
    for (const element& e : elements(xml)) {
        std::vector<std::string> more;
        if (e.name == "command" && e.attrs.count("arg"))
            more = fill(e.attrs.at("arg"), "");
        else if (e.name == "number" && e.attrs.count("arg") && e.attrs.count("default"))
            more = fill(e.attrs.at("arg"), e.attrs.at("default"));
        words.insert(words.end(), more.begin(), more.end());
    }
    return words;
}

}  // namespace hackxml
