// Soak run of the Xtal runtime's memory: each case calls a script function
// once a "frame" followed by the light xtal::gc() the engine's main loop
// runs, and samples the resident memory while it goes. A case whose memory
// keeps climbing after its warm-up is garbage the light pass never reaches.
//
//   xtal_soak_bench [frames]      (default 3000 frames a case)
//
// Prints one line per case: resident MiB after the warm-up (a tenth of the
// frames), at the end, and the growth between them; exits 1 when a case grew
// by more than its allowance (kAllowanceMiB), else 0.
#include "xtal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Growth after the warm-up that still counts as flat: the allocator's and
// the collector's own slack (the light pass runs once enough was made).
constexpr double kAllowanceMiB = 48.0;

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct SoakCase {
    const char* name;
    const char* script;   // defines frame(), called once a frame
};

const SoakCase kCases[] = {
    {"fiber left suspended", "fun frame(){ f: fiber{ yield 1; yield 2; }; f(); }\n"},
    {"fiber run to its end", "fun frame(){ f: fiber{ yield 1; }; f(); f(); f(); }\n"},
    {"caught stack overflow",
     "fun dive(n){ return dive(n + 1) + 1; }\n"
     "fun frame(){ try { dive(0); } catch(e) { } }\n"},
    {"failing push_back on a full array",
     "full: Array(16777216);\n"
     "fun frame(){ 2000.times{ try { full.push_back(0); } catch(e) { } } }\n"},
    {"a large list each frame", "fun frame(){ r: 200000.times[]; return r.size; }\n"},
    {"small objects each frame", "fun frame(){ a: []; 3000.times{ a.push_back([it, \"x\" ~ it.to_s]); } }\n"},
};

bool failed(const char* what) {
    if (!xtal::hasPendingException()) return false;
    std::fprintf(stderr, "%s: %s\n", what, xtal::exceptionText(xtal::takePendingException()).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
    if (frames < 10) frames = 10;
    xtal::initialize();
    int status = 0;
    std::printf("%-36s %10s %10s %10s\n", "case", "warm_MiB", "end_MiB", "growth");
    for (const SoakCase& c : kCases) {
        xtal::Handle code = xtal::compile(c.script, "soak.xtal");
        if (failed(c.name)) return 2;
        xtal::runTopLevel(code);
        if (failed(c.name)) return 2;
        xtal::Handle frame(xtal::member(code, "frame"));
        double warm = 0;
        for (int i = 0; i < frames; ++i) {
            xtal::call(frame, {});
            if (failed(c.name)) return 2;
            xtal::gc();
            if (i == frames / 10) warm = residentMiB();
        }
        double end = residentMiB();
        bool grew = end - warm > kAllowanceMiB;
        std::printf("%-36s %10.1f %10.1f %+10.1f%s\n", c.name, warm, end, end - warm, grew ? "  (grows)" : "");
        std::fflush(stdout);
        if (grew) status = 1;
        frame = xtal::Handle();
        code = xtal::Handle();
        xtal::fullGc();
    }
    return status;
}
