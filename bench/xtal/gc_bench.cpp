// The collector's pauses with a large heap: a script keeps 1,000,000 live
// objects (a thousand lists of a thousand small lists), and each frame makes
// 10,000 objects it drops at once and replaces 100 of the kept ones (stores
// into old lists while a cycle marks); after each frame the light
// xtal::gc() runs, as in the engine's main loop. The time of every light
// pass is taken, and the live object count sampled.
//
//   xtal_gc_bench [frames]      (default 600)
//
// Prints the worst and the mean light pass, the highest live count after
// the warm-up against the kept set, and the time of a full collection of
// the same heap. Exits 1 when the worst pass is 1 ms or more, or the live
// count ever exceeds four times the kept set. (The old objects the frames
// replace are freed by full collections, which the light pass starts when
// the old objects have grown by half, about every 5000 frames here: run
// 12000 frames to see them; while one marks, the young garbage waits.)
#include "xtal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kScript =
    "keep: [];\n"
    "fun fill(){ for(i: 0; i < 1000; ++i){ row: []; for(j: 0; j < 1000; ++j){ row.push_back([j]); } keep.push_back(row); } }\n"
    "seed: 1;\n"
    "fun frame(){\n"
    "  for(i: 0; i < 10000; ++i){ t: [i]; }\n"
    "  for(i: 0; i < 100; ++i){ seed = (seed * 1103515245 + 12345) & 0x7fffffff; keep[seed % 1000][(seed >> 10) % 1000] = [i]; }\n"
    "}\n";

bool failed(const char* what) {
    if (!xtal::hasPendingException()) return false;
    std::fprintf(stderr, "%s: %s\n", what, xtal::exceptionText(xtal::takePendingException()).c_str());
    return true;
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 600;
    if (frames < 10) frames = 10;
    xtal::initialize();
    xtal::Handle code = xtal::compile(kScript, "gc_bench.xtal");
    if (failed("compile")) return 2;
    xtal::runTopLevel(code);
    xtal::Handle fill(xtal::member(code, "fill"));
    xtal::Handle frame(xtal::member(code, "frame"));
    xtal::call(fill, {});
    if (failed("fill")) return 2;
    xtal::fullGc();
    const size_t kept = xtal::liveObjectCount();

    double worst = 0, total = 0;
    size_t peak = 0;
    for (int f = 0; f < frames; ++f) {
        xtal::call(frame, {});
        if (failed("frame")) return 2;
        auto t0 = std::chrono::steady_clock::now();
        xtal::gc();
        double ms = msSince(t0);
        worst = std::max(worst, ms);
        total += ms;
        if (f >= frames / 10) peak = std::max(peak, xtal::liveObjectCount());
    }

    double fullWorst = 0;
    for (int i = 0; i < 3; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        xtal::fullGc();
        fullWorst = std::max(fullWorst, msSince(t0));
    }

    std::printf("live objects kept          %10zu\n", kept);
    std::printf("light pass, worst (ms)     %10.3f\n", worst);
    std::printf("light pass, mean (ms)      %10.3f\n", total / frames);
    std::printf("live objects, peak         %10zu  (%.2f x kept)\n", peak, double(peak) / double(kept));
    std::printf("full collection (ms)       %10.1f\n", fullWorst);
    return worst >= 1.0 || peak > 4 * kept ? 1 : 0;
}
