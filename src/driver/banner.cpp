#include "driver/banner.h"

#include <cstddef>
#include <iterator>

#include "platform/platform.h"

std::string closingbanner(const bannerrun& run) {
    if (run.shown == shownby::foreign)
        return "";
    std::string text = "\nWADWALKER\n---------\n";
    text += run.beasts && run.backdrops ? "Beasts and backdrops" : run.beasts ? "Beasts" : "Backdrops";
    text += run.iwadgiven ? " from the IWAD you gave it.\n" : " from the IWAD it found.\n";
    // By what showed the pictures, in shownby's order; a foreign window has no banner.
    const char* const shownline[] = {
        "Made for Linux; shown on X11 with SDL2.\n",
        "Made for Linux; shown on Wayland.\n",
        "Made for Linux; shown in the terminal.\n",
        "Made for Linux; recorded with giflib.\n",
    };
    static_assert(std::size(shownline) == static_cast<size_t>(shownby::foreign));
    text += shownline[static_cast<size_t>(run.shown)];
    return text;
}

bannerrun bannerfor(const settings& set) {
    bannerrun run{.beasts = set.beasts, .backdrops = set.backdrops, .iwadgiven = set.iwadgiven};
    switch (set.video.kind) {
    case vidkind::headless:
        run.shown = shownby::recording;
        break;
    case vidkind::root:
        run.shown = shownby::foreign;
        break;
    case vidkind::terminal:
        run.shown = shownby::terminal;
        break;
    case vidkind::fullscreen:
    case vidkind::window:
    case vidkind::wallpaper:
        run.shown = vidonwayland(set.video) ? shownby::wayland : shownby::x11;
        break;
    }
    return run;
}

void writebanner(const settings& set) {
    const std::string text = closingbanner(bannerfor(set));
    // conline ends each line itself.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        conline(text.substr(at, end - at).c_str());
        at = end + 1;
    }
}
