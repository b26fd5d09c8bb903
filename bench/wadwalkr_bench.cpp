// How long each step of a frame takes, as a ratio to copying one frame with memcpy measured in
// the same run, so the figures compare across machines.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "beasts/roster.h"
#include "driver/frameloop.h"
#include "screen/gifrecorder.h"
#include "screen/screen.h"
#include "wad/picture.h"
#include "wad/wadfile.h"
#include "wadbuilder.h"

namespace {

const char* wadpath = wadtest::freedoom1;

// Start-up's work without the display: the index, the buffers and the roster with its frames.
bool prepare() {
    static bool ready = false;
    if (ready)
        return true;
    FILE* f = std::fopen(wadpath, "rb");
    if (!f)
        return false;
    setwadname(wadpath);
    readheader(f);
    scandirectory(f);
    getbuffers(true);
    createroster();
    randomize(1);
    reloadbeasts(f);
    std::fclose(f);
    vidopen(vidkind::headless);
    setVGApalette(pal, 256);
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
        drawbeasts(n);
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
    FILE* f = std::fopen(wadpath, "rb");
    for (auto _ : state)
        reloadbeasts(f);
    std::fclose(f);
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

void recordframe(benchmark::State& state) {
    if (!prepare())
        return state.SkipWithError("Freedoom is not installed");
    std::string path = wadtest::tempdir() + "/bench.gif";
    gifbegin(path.c_str(), 80);
    std::vector<uint8_t> rgb(768, 0);
    uint16_t n = 0;
    for (auto _ : state) {
        std::memcpy(page2, page3, framesize);
        movebeasts(n);
        drawbeasts(n);
        ++n;
        gifframe(nullptr, page2, rgb.data());
    }
    gifend();
}
BENCHMARK(recordframe);

// Prints Google Benchmark's usual table, then each benchmark's time over the frame copy's.
class ratioreporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto floor = times.find("copyframe");
        if (floor == times.end() || floor->second <= 0)
            return;
        std::printf("\nRatio to one memcpy of a %d-byte frame (%.0f ns):\n", framesize, floor->second);
        for (const auto& [name, t] : times)
            std::printf("  %-22s %10.2f\n", name.c_str(), t / framesize, floor->second);
    }

private:
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ratioreporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
