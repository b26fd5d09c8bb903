// How long each step of a frame takes, as a ratio to copying one frame with memcpy measured in
// the same run, so the figures compare across machines.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "beasts/roster.h"
#include "cellfloor.h"
#include "driver/frameloop.h"
#include "driver/startup.h"
#include "loopframes.h"
#include "platform/term/celldiff.h"
#include "platform/term/blockfit.h"
#include "platform/term/cellpicture.h"
#include "platform/pixels/framediff.h"
#include "platform/pixels/scaler.h"
#include "record/gifencoder.h"
#include "screen/screen.h"
#include "wad/picture.h"
#include "wad/wadfile.h"
#include "wad/wadset.h"
#include "wadbuilder.h"

namespace {

const char* wadpath = wadtest::freedoom1;

// The program's own start-up on the headless display, then the first reload's beasts.
bool prepare() {
    static bool ready = false;
    if (ready)
        return true;
    static settings set;
    if (setiwad(set, wadpath) != 0)
        return false;
    set.video.kind = vidkind::headless;
    set.seeded = true;
    set.seed = 1;
    if (startwith(set) != displayup)
        return false;
    FILE* const* files = wadsetreopen();
    if (!files)
        return false;
    reloadbeasts(files);
    wadsetclose();
    ready = true;
    return true;
}

void copyframe(benchmark::State& state) {
    std::vector<uint8_t> from(framesize, 7), to(framesize);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), framesize);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(copyframe);

void drawtenbeasts(benchmark::State& state) {
    if (!prepare())
        return state.SkipWithError("Freedoom is not installed");
    uint16_t n = 0;
    for (auto _ : state) {
        movebeasts(n);
        drawbeasts(page2, n);
        ++n;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(drawtenbeasts);

void decodebackdrop(benchmark::State& state) {
    if (!prepare())
        return state.SkipWithError("Freedoom is not installed");
    FILE* f = std::fopen(wadpath, "rb");
    for (auto _ : state) {
        std::fseek(f, backdrops[0].pos, SEEK_SET);
        unpacksprite(f, page3, 0, 0);
        benchmark::ClobberMemory();
    }
    std::fclose(f);
}
BENCHMARK(decodebackdrop);

void reloadtenbeasts(benchmark::State& state) {
    if (!prepare())
        return state.SkipWithError("Freedoom is not installed");
    FILE* const* files = wadsetreopen();
    for (auto _ : state)
        reloadbeasts(files);
    wadsetclose();
}
BENCHMARK(reloadtenbeasts);

// A whole pass that does not reload: background, moves, beasts, present to the headless display.
void framewithoutreload(benchmark::State& state) {
    if (!prepare())
        return state.SkipWithError("Freedoom is not installed");
    settings set;
    set.newframes = 65535;
    loopstate st;
    st.framecount = 1;
    for (auto _ : state) {
        framepass(set, st);
        if (st.framecount == 0)
            st.framecount = 1;
    }
}
BENCHMARK(framewithoutreload);

// A frame of ten beasts into the GIF, as it is or scaled sharp to 640x480 (--record-size).
void recordframe(benchmark::State& state, int width, int height) {
    if (!prepare())
        return state.SkipWithError("Freedoom is not installed");
    std::string path = wadtest::tempdir() + "/bench.gif";
    gifbegin(path.c_str(), 80, width, height);
    std::vector<uint8_t> rgb(pal, pal + 768);  // real colours: a scaled frame mixes them
    uint16_t n = 0;
    for (auto _ : state) {
        std::memcpy(page2, page3, framesize);
        movebeasts(n);
        drawbeasts(page2, n);
        ++n;
        gifframe(nullptr, page2, rgb.data());
    }
    gifend();
}
BENCHMARK_CAPTURE(recordframe, 320x200, 320, 200);
BENCHMARK_CAPTURE(recordframe, 640x480, 640, 480);

// The terminal display's work for frames of the running program (ten beasts walking on
// freedoom1, graphics changing every 100 frames) in a 160x60 terminal: the cells for what
// changed, then the bytes that bring the terminal up to date. Counts the bytes of a typical frame
// against the fewest that would do (cellfloor.h) and against redrawing the whole picture.
struct termrun {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> rgb;
};

void keepframe(void* ctx, const uint8_t* indices, const uint8_t* rgb) {
    auto* run = static_cast<termrun*>(ctx);
    run->frames.emplace_back(indices, indices + framesize);
    run->rgb.assign(rgb, rgb + 768);
}

constexpr int termcols = 160, termrows = 60;
// Each colour kind's bytes a typical frame and their floor, for the summary.
struct termbytes {
    double typical = 0, floor = 0, redraw = 0;
};
std::map<std::string, termbytes> bytesof;

void terminalframe(benchmark::State& state, termcolours colours, const char* name) {
    if (!prepare())
        return state.SkipWithError("Freedoom is not installed");
    termrun run;
    vidsink(keepframe, &run);
    settings set;
    set.newframes = 100;
    loopstate st;
    for (int i = 0; i < 300; i++)
        framepass(set, st);
    vidsink(nullptr, nullptr);

    const rect area = fit43(termcols, termrows, 1, 2);
    const termcolours kind = colours;
    cellpicture::picture* pic = cellpicture::make(area.w, area.h, colours);
    std::vector<celldiff::cell> cells(static_cast<size_t>(area.w) * area.h);
    celldiff::screen screen;
    celldiff::blank(screen, termcols, termrows);
    celldiff::bytes out;
    double bytes = 0, floor = 0, frames = 0;
    size_t next = 0;
    long long before = cellpicture::rendered(pic);
    for (auto _ : state) {
        const std::vector<uint8_t>& frame = run.frames[next];
        cellpicture::draw(pic, frame.data(), run.rgb.data(), cells.data());
        // The frames that load new graphics redraw nearly everything; a typical frame is one of
        // the others.
        const bool typical = next % 100 != 0;
        if (typical) {
            state.PauseTiming();
            floor += static_cast<double>(cellfloor::floorbytes(screen, cells.data(), area, kind));
            state.ResumeTiming();
        }
        celldiff::clear(out);
        celldiff::update(screen, cells.data(), area, kind, out);
        if (typical) {
            frames++;
            bytes += static_cast<double>(out.len);
        }
        next = (next + 1) % run.frames.size();
    }
    // A whole redraw: every cell of the last frame written to a terminal that shows nothing known.
    celldiff::forget(screen);
    celldiff::clear(out);
    celldiff::update(screen, cells.data(), area, kind, out);
    const double whole = static_cast<double>(out.len);
    const double typical = frames > 0 ? bytes / frames : 0;
    const double least = frames > 0 ? floor / frames : 0;
    state.counters["bytes"] = typical;
    state.counters["floor"] = least;
    state.counters["overfloor"] = least > 0 ? typical / least : 0;
    state.counters["redraw"] = whole;
    state.counters["worked_out"] = static_cast<double>(cellpicture::rendered(pic) - before) /
                                   static_cast<double>(state.iterations());
    bytesof[name] = termbytes{typical, least, whole};
    celldiff::release(out);
    celldiff::release(screen);
    cellpicture::destroy(pic);
}
// One pass over the frames each, a time a frame that includes the changes of graphics.
BENCHMARK_CAPTURE(terminalframe, full, termcolours::full, "24-bit")->Iterations(300);
BENCHMARK_CAPTURE(terminalframe, 256, termcolours::pens256, "256")->Iterations(300);
BENCHMARK_CAPTURE(terminalframe, 16, termcolours::pens16, "16")->Iterations(300);

// A full-screen 1920x1080 display: its 4:3 area is 1440x1080, 6.2 MB of 32-bit pixels.
constexpr int surfacew = 1440;
constexpr int surfaceh = 1080;
constexpr size_t surfacebytes = 4u * surfacew * surfaceh;

void copysurface(benchmark::State& state) {
    std::vector<uint8_t> from(surfacebytes, 7), to(surfacebytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), surfacebytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(copysurface);

void scalewholeframe(benchmark::State& state) {
    std::vector<uint8_t> frame(framesize);
    for (int i = 0; i < framesize; i++)
        frame[i] = static_cast<uint8_t>(i * 7 + i / screenwidth);
    uint32_t colours[256];
    for (uint32_t i = 0; i < 256; i++)
        colours[i] = 0xff000000u | i * 0x010203u;
    static scalemap map;
    makescalemap(map, surfacew, surfaceh);
    std::vector<uint8_t> pixels(surfacebytes);
    const rect whole = {0, 0, screenwidth, screenheight};
    for (auto _ : state) {
        scale32(map, colours, frame.data(), whole, pixels.data(), 4 * surfacew);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(scalewholeframe);

// Consecutive frames of the frame loop with no new graphics between them: ten beasts stepping
// over a backdrop. Gathered before the other benchmarks set up the driver for themselves.
std::vector<loopframes::frame> walking;

// The changed rectangles of each walking frame painted into a 1920x1080 full-screen surface, as
// the displays paint them, nearest and sharp in turn on each frame so that the machine's load
// weighs on both alike. The time is one changed surface pixel's (the "pixels" counter is the
// surface pixels a frame paints, the edges a sharp map mixes with the neighbours included), so
// that sharp and nearest compare pixel for pixel; the "ratio" counter is sharp's over nearest's.
struct paintedchanges {
    rect r[maxchanges];
    int n = 0;
    long long pixels[2] = {};
};

void scalechanges(benchmark::State& state, scaling mode) {
    if (walking.size() < 2)
        return state.SkipWithError("Freedoom is not installed");
    constexpr int w = 1920, h = 1080;
    uint32_t colours[256];
    for (uint32_t i = 0; i < 256; i++)
        colours[i] = 0xff000000u | i * 0x010203u;
    static scalemap maps[2];
    makescalemap(maps[0], w, h, scaling::nearest);
    makescalemap(maps[1], w, h, scaling::sharp);
    std::vector<paintedchanges> all(walking.size());
    for (size_t i = 1; i < walking.size(); i++) {
        all[i].n = framediff(walking[i - 1].data(), walking[i].data(), all[i].r);
        for (int m = 0; m < 2; m++)
            for (int k = 0; k < all[i].n; k++) {
                const rect on = surfacerect(maps[m], all[i].r[k]);
                all[i].pixels[m] += static_cast<long long>(on.w) * on.h;
            }
    }
    // A surface each, so that neither paints where the other just warmed the cache, and each
    // goes first on every other frame.
    std::vector<uint8_t> pixels[2] = {std::vector<uint8_t>(4u * w * h), std::vector<uint8_t>(4u * w * h)};
    size_t i = 1;
    const int mine = mode == scaling::sharp ? 1 : 0;
    long long painted[2] = {};
    double ns[2] = {};
    bool flip = false;
    for (auto _ : state) {
        for (int m : {flip ? 1 : 0, flip ? 0 : 1}) {
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < all[i].n; k++)
                scale32(maps[m], colours, walking[i].data(), all[i].r[k], pixels[m].data(), 4 * w);
            benchmark::DoNotOptimize(pixels[m].data());
            benchmark::ClobberMemory();
            const double took = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
            ns[m] += took;
            painted[m] += all[i].pixels[m];
            if (m == mine)
                state.SetIterationTime(took / 1e9);  // the benchmark's own time is its own mode's
        }
        flip = !flip;
        i = i + 1 < walking.size() ? i + 1 : 1;
    }
    state.counters["pixels"] = static_cast<double>(painted[mine]) / static_cast<double>(state.iterations());
    if (painted[0] > 0 && painted[1] > 0 && ns[0] > 0)
        state.counters["ratio"] = (ns[1] / static_cast<double>(painted[1])) / (ns[0] / static_cast<double>(painted[0]));
}
BENCHMARK_CAPTURE(scalechanges, nearest, scaling::nearest)->UseManualTime();
BENCHMARK_CAPTURE(scalechanges, sharp, scaling::sharp)->UseManualTime()->Repetitions(5);

// The block fit of one cell, over every cell of a 160x60 picture of real frames; the time is a
// cell's.
void fitcell(benchmark::State& state, blockfit::tones tones) {
    if (walking.empty())
        return state.SkipWithError("Freedoom is not installed");
    std::vector<uint8_t> rgb(pal, pal + 768);
    std::vector<uint8_t> cells;
    const int w = termcols, h = termrows;
    for (size_t f = 0; f < walking.size(); f += 10)
        for (int cy = 0; cy < h; cy++)
            for (int cx = 0; cx < w; cx++)
                for (int j = 0; j < blockfit::cellpixels; j++)
                    for (int i = 0; i < blockfit::cellpixels; i++) {
                        const int sx = ((cx * 8 + i) * 2 + 1) * screenwidth / (2 * w * 8);
                        const int sy = ((cy * 8 + j) * 2 + 1) * screenheight / (2 * h * 8);
                        cells.push_back(walking[f][static_cast<size_t>(sy * screenwidth + sx)]);
                    }
    const size_t n = cells.size() / blockfit::cellsize;
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(blockfit::fit(cells.data() + at * blockfit::cellsize, rgb.data(), {.t = tones}));
        at = at + 1 < n ? at + 1 : 0;
    }
}
BENCHMARK_CAPTURE(fitcell, full, blockfit::tones::direct);
BENCHMARK_CAPTURE(fitcell, 256, blockfit::tones::pens240);

void compareframes(benchmark::State& state) {
    // Two equal frames, so that the comparison runs to the end.
    std::vector<uint8_t> a(framesize, 7), b(framesize, 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), framesize));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(compareframes);

void findchanges(benchmark::State& state) {
    if (walking.size() < 2)
        return state.SkipWithError("Freedoom is not installed");
    size_t i = 1;
    rect changed[maxchanges];
    for (auto _ : state) {
        benchmark::DoNotOptimize(framediff(walking[i - 1].data(), walking[i].data(), changed));
        benchmark::ClobberMemory();
        i = i + 1 < walking.size() ? i + 1 : 1;
    }
}
BENCHMARK(findchanges);

// How closely the changed rectangles fit the change: their area over the walking frames against
// the pixels that truly changed (0 without the frames).
double changedareaover() {
    long long area = 0, changed = 0;
    rect r[maxchanges];
    for (size_t i = 1; i < walking.size(); i++) {
        const int n = framediff(walking[i - 1].data(), walking[i].data(), r);
        for (int k = 0; k < n; k++)
            area += static_cast<long long>(r[k].w) * r[k].h;
        for (int p = 0; p < framesize; p++)
            changed += walking[i - 1][static_cast<size_t>(p)] != walking[i][static_cast<size_t>(p)];
    }
    return changed > 0 ? static_cast<double>(area) / static_cast<double>(changed) : 0;
}

// Indexing an add-on of n records of a picture's size (each the title picture again, under a name
// of its own) against reading its directory, both in the same iterations: when the index grows
// linearly with the records the ratio stays the same for every n. Runs last, as it replaces the
// files the program's own benchmarks read.
struct indexfiles {
    std::string iwad, addon;
    long dirpos = 0;
    size_t dirbytes = 0;
};

const indexfiles& filesfor(int n) {
    static std::map<int, indexfiles> made;
    indexfiles& f = made[n];
    if (!f.addon.empty())
        return f;
    wadtest::wad w;
    w.magic = "PWAD";
    const wadtest::bytes title = wadtest::wholepicture(60);
    w.lump("TITLEPIC", title);
    for (int i = 0; i < n; ++i)
        w.record("R" + std::to_string(i), 12, static_cast<int32_t>(title.size()));
    const wadtest::bytes built = w.build();
    f.iwad = wadtest::writefile("index-iwad.wad", wadtest::backdropwad());
    f.addon = wadtest::writefile("index-" + std::to_string(n) + ".wad", built);
    f.dirpos = wadtest::le32at(built, 8);
    f.dirbytes = built.size() - static_cast<size_t>(f.dirpos);
    return f;
}

void indexrecords(benchmark::State& state) {
    const indexfiles& f = filesfor(static_cast<int>(state.range(0)));
    std::vector<uint8_t> directory(f.dirbytes);
    const char* addons[] = {f.addon.c_str()};
    double indexns = 0, readns = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int which = 0;
        if (wadsetstart(f.iwad.c_str(), addons, 1, &which) != wadproblem::none)
            return state.SkipWithError("the add-on was refused");
        const auto indexed = std::chrono::steady_clock::now();
        wadsetfree();
        const auto freed = std::chrono::steady_clock::now();
        FILE* file = std::fopen(f.addon.c_str(), "rb");
        if (!file || std::fseek(file, f.dirpos, SEEK_SET) != 0 ||
            std::fread(directory.data(), 1, directory.size(), file) != directory.size())
            return state.SkipWithError("the directory could not be read");
        std::fclose(file);
        benchmark::DoNotOptimize(directory.data());
        const auto read = std::chrono::steady_clock::now();
        const double took = std::chrono::duration<double, std::nano>(indexed - start).count();
        indexns += took;
        readns += std::chrono::duration<double, std::nano>(read - freed).count();
        state.SetIterationTime(took / 1e9);
    }
    if (readns > 0)
        state.counters["ratio"] = indexns / readns;
}
// The largest first, so that the file cache holds the smaller ones when they come.
BENCHMARK(indexrecords)->Arg(160000)->Arg(40000)->Arg(10000)->UseManualTime();

// The figures that have a goal: a benchmark, the floor it is measured against and the ratio it
// should stay within.
struct goal {
    const char* name;
    const char* floor;
    double most;
};
const goal goals[] = {
    {"scalewholeframe", "copysurface", 1.5},
    {"findchanges", "compareframes", 3.0},
    {"scalechanges/sharp", "scalechanges/nearest", 1.5},
};

// Prints Google Benchmark's usual table, then each benchmark's time over the frame copy's.
class ratioreporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the median stands for the benchmark.
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median")
                    times[r.run_name.str()] = r.GetAdjustedRealTime() / pixelsof(r);
            } else if (!r.error_occurred && r.iterations > 0) {
                times[r.benchmark_name()] = r.GetAdjustedRealTime() / pixelsof(r);
            }
        for (const Run& r : runs) {
            const std::string name = r.run_type == Run::RT_Aggregate ? r.run_name.str() : r.benchmark_name();
            if (r.counters.count("pixels"))
                perpixel[name] = true;
            auto ratio = r.counters.find("ratio");
            if (ratio != r.counters.end() && (r.run_type != Run::RT_Aggregate || r.aggregate_name == "median"))
                ratios[name] = ratio->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto floor = times.find("copyframe");
        if (floor != times.end() && floor->second > 0) {
            std::printf("\nRatio to one memcpy of a %d-byte frame (%.0f ns):\n", framesize, floor->second);
            for (const auto& [name, t] : times)
                if (!perpixel.count(name))
                    std::printf("  %-22s %10.2f\n", name.c_str(), t / floor->second);
        }
        for (const auto& [name, t] : times)
            if (perpixel.count(name))
                std::printf("  %-22s %10.3f ns a changed surface pixel\n", name.c_str(), t);
        // One line each, for scripts/benchtable.sh: name, floor, ratio, goal.
        std::printf("\n");
        for (const goal& g : goals) {
            auto t = times.find(g.name), f = times.find(g.floor);
            // A benchmark that measured its floor beside it in the same iterations says the
            // ratio itself.
            auto own = ratios.lower_bound(g.name);
            if (own != ratios.end() && own->first.rfind(std::string(g.name) + "/", 0) != 0 && own->first != g.name)
                own = ratios.end();
            if (own != ratios.end())
                std::printf("goal %s %s %.2f %.2f\n", g.name, g.floor, own->second, g.most);
            else if (t != times.end() && f != times.end() && f->second > 0)
                std::printf("goal %s %s %.2f %.2f\n", g.name, g.floor, t->second / f->second, g.most);
        }
        if (const double over = changedareaover(); over > 0)
            std::printf("goal changedarea changedpixels %.2f %.2f\n", over, 1.2);
        if (!bytesof.empty())
            std::printf("\n");
        for (const char* name : {"24-bit", "256", "16"}) {
            auto b = bytesof.find(name);
            if (b != bytesof.end() && b->second.floor > 0)
                std::printf("Terminal 160x60, %-6s colours: %6.0f bytes a typical frame, the fewest that would do %6.0f: "
                            "%.2fx (goal at most 1.1x); a whole redraw %.0f\n",
                            name, b->second.typical, b->second.floor, b->second.typical / b->second.floor,
                            b->second.redraw);
        }
        indexgrowth();
        auto term = times.lower_bound("terminalframe/full");
        if (term != times.end() && term->first.rfind("terminalframe/full", 0) == 0)
            std::printf("Terminal 160x60, 24-bit colour: %.2f ms of work a frame, %.1f%% of a core at delay 80\n",
                        term->second / 1e6, term->second / 1e6 / 80 * 100);
    }

private:
    // The ratio counter of the first benchmark whose name begins with prefix; 0 when none ran.
    double ratiofor(const std::string& prefix) const {
        auto r = ratios.lower_bound(prefix);
        return r != ratios.end() && r->first.rfind(prefix, 0) == 0 ? r->second : 0;
    }
    // How indexing grows: its ratio to reading the directory at the most records over that at the
    // fewest, which a linear index keeps near 1.
    void indexgrowth() const {
        const double few = ratiofor("indexrecords/10000/"), some = ratiofor("indexrecords/40000/"),
                     many = ratiofor("indexrecords/160000/");
        if (few <= 0 || many <= 0)
            return;
        std::printf("\nIndexing an add-on's records against reading its directory: %.1fx at 10,000, %.1fx at 40,000, "
                    "%.1fx at 160,000 records; growth %.2fx (goal at most 2x)\n",
                    few, some, many, many / few);
        std::printf("goal indexgrowth indexrecords/10000 %.2f 2.00\n", many / few);
    }
    // A benchmark that counts the pixels it paints is timed a pixel.
    static double pixelsof(const Run& r) {
        auto p = r.counters.find("pixels");
        return p != r.counters.end() && p->second.value > 0 ? p->second.value : 1;
    }
    std::map<std::string, double> times;
    std::map<std::string, bool> perpixel;
    std::map<std::string, double> ratios;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    walking = loopframes::collect(wadpath, 41, 65535, 1);
    if (!walking.empty())
        walking.erase(walking.begin());  // the first frame follows nothing
    ratioreporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
