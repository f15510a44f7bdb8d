// Cost of compiling in proportion to the source: a file of empty statements
// (one token per byte, the densest source there is) and a chain of classes
// each inheriting the previous one, defined by running the top level. Both
// should scale linearly (the reported complexity); peak_MiB is the process's
// peak resident memory so far.
#include "xtal.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

namespace {

void setUp() {
    static bool done = [] {
        xtal::initialize();
        return true;
    }();
    (void)done;
}

double peakMiB() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

void BM_CompileEmptyStatements(benchmark::State& state) {
    setUp();
    std::string source(size_t(state.range(0)), ';');
    for (auto _ : state) {
        xtal::Handle code = xtal::compile(source, "semicolons.xtal");
        benchmark::DoNotOptimize(code.get());
        code = xtal::Handle();
        xtal::fullGc();
    }
    state.SetComplexityN(state.range(0));
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_CompileEmptyStatements)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Complexity()->Unit(benchmark::kMillisecond);

void BM_DefineClassChain(benchmark::State& state) {
    setUp();
    std::string source = "class C0{ hello(){ return 1; } }\n";
    for (int64_t i = 1; i < state.range(0); ++i)
        source += "class C" + std::to_string(i) + "(C" + std::to_string(i - 1) + "){}\n";
    source += "C" + std::to_string(state.range(0) - 1) + "().hello();\n";
    for (auto _ : state) {
        xtal::Handle code = xtal::compile(source, "chain.xtal");
        xtal::runTopLevel(code);
        if (xtal::hasPendingException()) {
            state.SkipWithError(xtal::exceptionText(xtal::takePendingException()).c_str());
            return;
        }
        code = xtal::Handle();
        xtal::fullGc();
    }
    state.SetComplexityN(state.range(0));
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_DefineClassChain)->RangeMultiplier(2)->Range(1000, 32000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
