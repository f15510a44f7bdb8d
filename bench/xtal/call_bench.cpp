// Cost of calling a script function from C++ through the embedding
// interface, the way the engine calls every actor's script every frame.
#include "xtal.h"

#include <benchmark/benchmark.h>

namespace {

struct Dummy {
    int value = 0;
};

xtal::ClassSymbol& dummySymbol() {
    static xtal::ClassSymbol sym{"BenchDummy", nullptr};
    return sym;
}

// Compiles and runs the benchmark script once per process; its code object
// stays alive for the whole run.
xtal::Value benchCode() {
    static xtal::Handle code = [] {
        xtal::initialize();
        xtal::Handle c = xtal::compile(
            "fun noop(){ return; }\n"
            "fun pass(a){ return a; }\n"
            "class Actor{ step(){ return; } }\n"
            "actor: Actor();\n",
            "call_bench.xtal");
        if (c->truthy()) xtal::runTopLevel(c);
        return c;
    }();
    return code;
}

bool failed(benchmark::State& state) {
    if (!xtal::hasPendingException()) return false;
    std::string text = xtal::exceptionText(xtal::takePendingException());
    state.SkipWithError(text.c_str());
    return true;
}

// A function that returns at once, looked up beforehand.
void BM_CallReturningFunction(benchmark::State& state) {
    xtal::Value fn = xtal::member(benchCode(), "noop");
    if (failed(state)) return;
    for (auto _ : state) {
        xtal::Handle r = xtal::call(fn);
        benchmark::DoNotOptimize(r.get().bits);
    }
    failed(state);
}
BENCHMARK(BM_CallReturningFunction);

// The same with one argument, a non-owning native reference (what the engine
// passes to an actor's reaction functions).
void BM_CallWithNativeReference(benchmark::State& state) {
    xtal::Value fn = xtal::member(benchCode(), "pass");
    Dummy d;
    xtal::Handle ref = xtal::nativeRef(&d, dummySymbol());
    if (failed(state)) return;
    const xtal::Value args[] = {ref.get()};
    for (auto _ : state) {
        xtal::Handle r = xtal::call(fn, args);
        benchmark::DoNotOptimize(r.get().bits);
    }
    failed(state);
}
BENCHMARK(BM_CallWithNativeReference);

// Looking the member up by name on each call, as for a scene's "passive".
void BM_LookupAndCall(benchmark::State& state) {
    xtal::Value code = benchCode();
    if (failed(state)) return;
    for (auto _ : state) {
        xtal::Handle r = xtal::call(xtal::member(code, "noop"));
        benchmark::DoNotOptimize(r.get().bits);
    }
    failed(state);
}
BENCHMARK(BM_LookupAndCall);

// A method call on a script instance by name.
void BM_CallMethodOnInstance(benchmark::State& state) {
    xtal::Value actor = xtal::member(benchCode(), "actor");
    if (failed(state)) return;
    for (auto _ : state) {
        xtal::Handle r = xtal::callMethod(actor, "step");
        benchmark::DoNotOptimize(r.get().bits);
    }
    failed(state);
}
BENCHMARK(BM_CallMethodOnInstance);

}  // namespace

BENCHMARK_MAIN();
