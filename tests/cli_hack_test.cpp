// The xscreensaver hack description: well formed, --root first, and the command lines its
// settings dialog composes run the program with the settings they name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gifreader.h"
#include "hackxml.h"
#include "process.h"
#include "wadbuilder.h"

namespace {

const std::string xml = hackxml::readfile(WADWALKR_XML);

std::vector<hackxml::element> tagged(const std::string& name) {
    std::vector<hackxml::element> found;
    for (const hackxml::element& e : hackxml::elements(xml))
        if (e.name == name)
            found.push_back(e);
    return found;
}

TEST(Hack, DescriptionIsWellFormedWithRootFirst) {
    ASSERT_FALSE(xml.empty()) << WADWALKR_XML;
    if (system("command -v xmllint >/dev/null 2>&1") == 0) {
        std::string check = std::string("xmllint --noout '") + WADWALKR_XML + "'";
        EXPECT_EQ(system(check.c_str()), 0);
    }
    std::vector<hackxml::element> all = hackxml::elements(xml);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].name, "screensaver");
    EXPECT_EQ(all[0].attrs["name"], "wadwalkr");
    EXPECT_EQ(all[1].name, "command");
    EXPECT_EQ(all[1].attrs["arg"], "--root");
    EXPECT_EQ(tagged("_description").size(), 1u);
    // Its last line names the authors and the year, as every entry's preview shows it.
    const size_t end = xml.find("</_description>");
    ASSERT_NE(end, std::string::npos);
    const size_t last = xml.rfind("\n", xml.find_last_not_of(" \n", end - 1));
    const std::string credit = xml.substr(last + 1, xml.find('\n', last + 1) - last - 1);
    EXPECT_EQ(credit.rfind("Written by ", 0), 0u) << credit;
    EXPECT_EQ(credit.size() > 7 ? credit.substr(credit.size() - 7) : "", "; 2026.") << credit;
    // The dialog shows a select's default as the option that adds nothing.
    std::vector<hackxml::element> options = tagged("option");
    ASSERT_FALSE(options.empty());
    EXPECT_EQ(options[0].attrs.count("arg-set"), 0u);
}

// The defaults, the file field and each choice of what to show, run on a tiny IWAD into a
// recording: every backdrop lasts the default 100 frames of 80 ms unless a row says otherwise.
TEST(Hack, ComposedCommandLinesRun) {
    const std::string wad = wadtest::writefile("hack.wad", wadtest::backdropwad());
    std::vector<hackxml::element> files = tagged("file");
    ASSERT_EQ(files.size(), 1u);
    const std::vector<std::string> iwad = hackxml::fill(files[0].attrs["arg"], wad);
    const std::vector<std::string> base = hackxml::defaultcommand(xml);
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base[0], "--root");

    // What to show, each with the scaling the other select may add (a recording has no scaling of
    // its own, so the pictures are the same).
    std::vector<std::vector<std::string>> choices = {{}};
    std::vector<std::vector<std::string>> scalings = {{}};
    for (const hackxml::element& option : tagged("option"))
        if (option.attrs.count("arg-set")) {
            // The settings dialog drops a switch that does not begin with a hyphen.
            EXPECT_EQ(option.attrs.at("arg-set").rfind('-', 0), 0u) << option.attrs.at("arg-set");
            std::vector<std::string> words = hackxml::fill(option.attrs.at("arg-set"), "");
            (words[0] == "--scaling" ? scalings : choices).push_back(words);
        }
    ASSERT_EQ(choices.size(), 3u);
    ASSERT_EQ(scalings.size(), 2u);
    EXPECT_EQ(scalings[1], (std::vector<std::string>{"--scaling", "nearest"}));
    for (size_t i = 1; i < scalings.size(); i++) {
        std::vector<std::string> with = choices[i % choices.size()];
        with.insert(with.end(), scalings[i].begin(), scalings[i].end());
        choices.push_back(with);
    }
    for (const std::vector<std::string>& choice : choices) {
        std::string shown = choice.empty() || choice[0] == "--scaling" ? "both" : choice[0];
        SCOPED_TRACE(shown);
        std::string gif = wadtest::tempdir() + "/hack.gif";
        std::vector<std::string> args = {WADWALKR_BIN};
        for (const auto* part : {&base, &iwad, &choice})
            args.insert(args.end(), part->begin(), part->end());
        // The recording stands in for xscreensaver's window.
        for (const char* more : {"--record", gif.c_str(), "--frames", "101"})
            args.push_back(more);
        proc::result res = proc::run(args);
        ASSERT_EQ(res.status, 0) << res.out;
        gifread::readback back = gifread::readgif(gif);
        ASSERT_TRUE(back.ok);
        if (shown == "--nobackground") {
            ASSERT_EQ(back.canvases.size(), 1u);  // black all along: the tiny IWAD has no beasts
            EXPECT_EQ(back.canvases[0][0], 0);
            EXPECT_EQ(back.delays[0], 101 * 8);
            continue;
        }
        ASSERT_EQ(back.canvases.size(), 2u);
        EXPECT_EQ(back.canvases[0][0], 1);
        EXPECT_EQ(back.delays[0], 100 * 8);
        EXPECT_EQ(back.canvases[1][0], 2);
        EXPECT_EQ(back.delays[1], 8);
    }
}

// The add-ons field takes several files, as --file does: the last one's title picture is shown.
TEST(Hack, TheAddOnsFieldTakesSeveralFiles) {
    std::vector<hackxml::element> fields = tagged("string");
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0].attrs["id"], "addons");
    const std::string wad = wadtest::writefile("hackbase.wad", wadtest::backdropwad());
    auto addon = [](const std::string& name, uint8_t colour) {
        return wadtest::writefile(name, wadtest::titleaddon(colour));
    };
    const std::string first = addon("hackmod1.wad", 80), second = addon("hackmod2.wad", 81);
    const std::string gif = wadtest::tempdir() + "/hackmods.gif";
    std::vector<std::string> args = {WADWALKR_BIN};
    for (const std::string& w : hackxml::defaultcommand(xml))
        args.push_back(w);
    for (const std::string& w : hackxml::fill(tagged("file")[0].attrs["arg"], wad))
        args.push_back(w);
    for (const std::string& w : hackxml::fill(fields[0].attrs["arg"], first + " " + second))
        args.push_back(w);
    for (const char* more : {"--record", gif.c_str(), "--frames", "1"})
        args.push_back(more);
    proc::result res = proc::run(args);
    ASSERT_EQ(res.status, 0) << res.out;
    gifread::readback back = gifread::readgif(gif);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.canvases.at(0)[0], 81);
}

}  // namespace
