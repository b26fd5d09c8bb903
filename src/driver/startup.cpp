#include "driver/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "beasts/roster.h"
#include "screen/gifrecorder.h"
#include "screen/screen.h"
#include "wad/wadfile.h"

int16_t beastson = 1;
int16_t backgroundon = 1;

namespace {

const char* const usage[] = {
    "",
    "Usage: wadwalkr [path to DOOM.WAD] [delay] [frames before new graphics]",
    "",
    "Example:",
    "wadwalkr c:\\doom\\doom.wad 80 100",
    "",
    "You can disable the beasts or background art by adding \"nobeasts\" or",
    "\"nobackground\" as the final parameter.",
    "",
    "Options, anywhere after the three parameters:",
    "--window           a resizable window instead of the full screen",
    "--frames N         end by itself after N frames",
    "--record FILE.gif  write the frames to an animated GIF instead of the screen",
    "                   (without --frames, ten changes of graphics)",
    "--seed N           seed the beasts' turns with N (its low 16 bits) instead of the clock",
};

void writeusage() {
    for (const char* line : usage)
        conline(line);
}

// The usage text and one line naming the option; the caller's status is 2.
int badoption(const char* what, const char* option) {
    writeusage();
    std::string line = std::string(what) + option;
    conline(line.c_str());
    return 2;
}

// A byte from 'a' to 'z' lowered by 32; every other byte stays, bytes above 127 included.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

void uppercase(char* text) {
    for (; *text; ++text)
        *text = upper(*text);
}

// A comparison of option names that ignores letter case, as the option words do.
bool sameword(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (upper(*a) != upper(*b))
            return false;
    return *a == *b;
}

int nomemory() {
    conline("Not enough lower memory.");
    return 1;
}

// A whole decimal number within [low, high]; nothing else is accepted.
bool readnumber(const char* text, long long low, long long high, long long& value) {
    if (!*text)
        return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high)
        return false;
    value = v;
    return true;
}

// Reads the options after the three parameters. 0 when all are good; 2 after the usage text.
// marks[i] is set for words taken as an option's value, so they are not read as option words.
int readoptions(int argc, char** argv, settings& set, bool* marks) {
    for (int i = 4; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] != '-' || word[1] != '-')
            continue;
        if (sameword(word, "--window")) {
            if (!set.record)
                set.video = vidkind::window;
            continue;
        }
        bool frames = sameword(word, "--frames");
        bool record = sameword(word, "--record");
        bool seed = sameword(word, "--seed");
        if (!frames && !record && !seed)
            return badoption("Unknown option: ", word);
        if (i + 1 >= argc)
            return badoption("Missing value for ", word);
        const char* value = argv[++i];
        marks[i] = true;
        long long n = 0;
        if (frames) {
            if (!readnumber(value, 1, 4294967295LL, n))
                return badoption("--frames needs a whole number from 1 to 4294967295, not ", value);
            set.limited = true;
            set.framelimit = static_cast<uint32_t>(n);
        } else if (record) {
            if (!*value)
                return badoption("Missing value for ", word);
            set.record = value;
            set.video = vidkind::headless;
        } else {
            if (!readnumber(value, -9223372036854775807LL - 1, 9223372036854775807LL, n))
                return badoption("--seed needs a whole number, not ", value);
            set.seeded = true;
            set.seed = n;
        }
    }
    return 0;
}

}  // namespace

int recordfailure(const settings& set) {
    std::string line = std::string("Couldn't write ") + set.record + ": " + giferror();
    conline(line.c_str());
    return 1;
}

int32_t atol32(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Unsigned arithmetic: a number past the 32-bit range wraps modulo 2^32, deliberately.
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<uint32_t>(*p - '0');
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

int startup(int argc, char** argv, settings& set) {
    conclear();
    if (argc < 4) {
        writeusage();
        return 2;
    }

    bool* marks = static_cast<bool*>(calloc(static_cast<size_t>(argc), sizeof(bool)));
    if (!marks)
        return nomemory();
    int status = readoptions(argc, argv, set, marks);
    if (status != 0) {
        free(marks);
        return status;
    }

    // The file is opened by the path as typed (Linux names depend on letter case); only the
    // message shows it upper-cased.
    if (setwadname(argv[1]) != 0) {
        free(marks);
        return nomemory();
    }

    for (int i = 1; i < argc; ++i) {
        if (marks[i])
            continue;
        uppercase(argv[i]);
        if (std::strcmp(argv[i], "NOBEASTS") == 0)
            beastson = 0;
        if (std::strcmp(argv[i], "NOBACKGROUND") == 0)
            backgroundon = 0;
    }
    free(marks);

    if (!beastson && !backgroundon) {
        conline("Beasts or background must be on.");
        return 1;
    }

    bool notafile = false;
    FILE* file = wadopen(wadname, &notafile);
    if (!file && !notafile) {
        std::string line = std::string("Couldn't find ") + argv[1];
        conline(line.c_str());
        return 1;
    }
    if (file)
        readheader(file);
    if (!file || !iwad(head)) {
        conline("This isn't the main WAD file.");
        if (file)
            std::fclose(file);
        return 1;
    }

    int32_t delay = atol32(argv[2]);
    set.delaytime = delay < 0 ? 0 : static_cast<uint16_t>(static_cast<uint32_t>(delay) & 0xffffu);
    int32_t frames = atol32(argv[3]);
    set.newframes = frames < 1 ? 1 : static_cast<uint16_t>(static_cast<uint32_t>(frames) & 0xffffu);
    // A multiple of 65536 keeps no low bits; it must never become the reload test's divisor.
    if (set.newframes == 0)
        set.newframes = 1;
    if (set.record && !set.limited) {
        set.limited = true;
        set.framelimit = 10u * set.newframes;
    }

    if (createroster() != 0) {
        std::fclose(file);
        return nomemory();
    }
    scandirectory(file);
    wadremember(file);
    std::fclose(file);

    if (getbuffers(backgroundon != 0) != 0) {
        destroyroster();
        return nomemory();
    }

    while (keywaiting())
        keyread();

    if (set.record) {
        if (gifbegin(set.record, set.delaytime) != 0) {
            freebuffers();
            destroyroster();
            return recordfailure(set);
        }
        vidsink(gifframe, nullptr);
    }
    if (initVGA(mode13h, set.video) != 0) {
        std::string line = std::string("Couldn't open the display: ") + viderror();
        if (set.record)
            gifabort();
        freebuffers();
        destroyroster();
        conline(line.c_str());
        return 1;
    }
    setVGApalette(pal, 256);

    randomize(set.seeded ? set.seed : clockseconds());
    return -1;
}
