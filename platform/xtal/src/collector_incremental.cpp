// collector_incremental.cpp - the collector's cycle: marking in slices from
// a gray stack, the atomic finish, sweeping in slices, the write barrier,
// the pacing of the light pass and of allocation, the safe point the
// interpreter calls, and the stress mode.
//
// Invariant while marking: no black object references a white one. The
// barrier keeps it for stores into objects; the value stacks and the roots
// are not guarded, so the finish marks them again. Native objects change
// behind the barrier's back (the host writes their payload) and are traced
// again at the finish too. Objects made during the cycle are white and go
// to the head of VM::objects: live ones are reached by the finish from the
// roots. The finish takes the whole list aside (sweepList), so objects made
// while sweeping are never swept by this cycle.
#include "vm.h"

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>

namespace xtal::detail {

namespace {
// Work units: one per object traced or swept and one per reference traced.
// A light pass does kMinSliceWork plus kWorkPerObject for every object made
// since the last one (and one unit per kBytesPerWork bytes): the cycle's
// work is about twice the live objects plus the dead, so the cycle ends
// before the heap has grown by much more than a fraction of what it keeps.
constexpr size_t kMinSliceWork = 20000;
constexpr size_t kWorkPerObject = 8;
constexpr size_t kBytesPerWork = 64;
// Long vectors are traced this many elements at a time, so one slice
// stays bounded even over a list of a million values.
constexpr size_t kChunk = 4096;
// Allocation asks for a safe point after this many bytes (when the
// interpreter has precise safe points).
constexpr size_t kStepBytes = size_t(256) << 10;
// The stress mode's marking slices with imprecise safe points: small, so
// that a cycle spans many stores.
constexpr size_t kStressSliceWork = 1024;
// A slice stops after this long (tested every kSlicePiece units).
constexpr std::chrono::microseconds kSliceTime{700};
constexpr size_t kSlicePiece = 1024;
constexpr size_t kMinLightObjectsGc = 20000;

// The elements of a vector object that is traced in chunks, else null.
std::vector<Value>* chunkedValues(Obj* o) {
    switch (o->kind) {
    case ObjKind::Array: return &static_cast<ArrObj*>(o)->v;
    case ObjKind::Values: return &static_cast<ValuesObj*>(o)->v;
    case ObjKind::Iter: return &static_cast<IterObj*>(o)->items;
    default: return nullptr;
    }
}
}  // namespace

void VM::barrierBack(Obj* container) {
    if (container->color != Color::Black) return;
    container->color = Color::Gray;
    gray.push_back({container, 0});
}

void VM::barrierForward(Obj* container, Obj* stored) {
    if (container->color == Color::Black && stored) shade(stored);
}

void VM::startCycle() {
    gcPhase = GcPhase::Mark;
    gcMarking = true;
    hostScan = objects;
    markRoots();
    sliceObjects = sinceGc;
    sliceBytes = sinceGcBytes;
}

size_t VM::markSome(size_t work) {
    size_t done = 0;
    while (done < work) {
        if (gray.empty()) {
            // Objects held by host Handles are roots; the list is tested a
            // piece at a time (objects made since the start are not in it:
            // a Handle made while marking shades its object itself).
            if (!hostScan) break;
            for (; hostScan && done < work; hostScan = hostScan->next, ++done)
                if (hostScan->hostRefs) shade(hostScan);
            continue;
        }
        GrayItem it = gray.back();
        gray.pop_back();
        Obj* o = it.o;
        // Black while its chunks are traced: a store into the part already
        // traced shades the stored value (or re-grays the whole object).
        o->color = Color::Black;
        if (std::vector<Value>* vec = chunkedValues(o); vec && vec->size() > kChunk) {
            size_t end = std::min(vec->size(), size_t(it.from) + kChunk);
            for (size_t i = it.from; i < end; ++i) markValue((*vec)[i]);
            if (end < vec->size()) gray.push_back({o, uint32_t(end)});
            done += 1 + (end > it.from ? end - it.from : 0);
            continue;
        }
        if (o->kind == ObjKind::Map && static_cast<MapObj*>(o)->entries.size() > kChunk) {
            auto* m = static_cast<MapObj*>(o);
            if (it.from == 0) markValue(m->defaultValue);
            size_t end = std::min(m->entries.size(), size_t(it.from) + kChunk);
            for (size_t i = it.from; i < end; ++i) { markValue(m->entries[i].first); markValue(m->entries[i].second); }
            if (end < m->entries.size()) gray.push_back({o, uint32_t(end)});
            done += 1 + 2 * (end > it.from ? end - it.from : 0);
            continue;
        }
        done += 1 + trace(o);
    }
    return done;
}

void VM::finishMark() {
    while (hostScan) {
        if (hostScan->hostRefs) shade(hostScan);
        hostScan = hostScan->next;
    }
    markRoots();
    std::vector<Obj*> again;
    again.swap(rescan);
    for (Obj* o : again) trace(o);
    markSome(SIZE_MAX);
    rescan.clear();
    if (gcStress) verifyMarks(true);
    gcMarking = false;
    gcPhase = GcPhase::Sweep;
    sweepList = objects;
    objects = nullptr;
    sweepLink = &sweepList;
    sweptKeptBytes = 0;
    ++version;   // inline caches may point at members about to be freed
}

size_t VM::sweepSome(size_t work) {
    size_t done = 0;
    while (done < work && *sweepLink) {
        Obj* o = *sweepLink;
        if (o->next) __builtin_prefetch(o->next);
        ++done;
        if (o->color != Color::White) {
            o->color = Color::White;
            sweptKeptBytes += objectBytes(o);
            sweepLink = &o->next;
            continue;
        }
        *sweepLink = o->next;
        delete o;   // a suspended fiber unwinds its frames here
        --live;
    }
    if (!*sweepLink) {
        // The survivors go back behind what was made meanwhile.
        *sweepLink = objects;
        objects = sweepList;
        sweepList = nullptr;
        sweepLink = nullptr;
        gcPhase = GcPhase::Idle;
        liveBytes = sweptKeptBytes;
        keptObjects = live;
        sinceGc = 0;
        sinceGcBytes = 0;
        keepMemoryReserve();
    }
    return done;
}

void VM::gcSlice(size_t work, bool mayFinish) {
    // The work is done a piece at a time under a time limit, unless the
    // heap has grown far past what the last cycle kept (then memory comes
    // before the pause).
    const bool capped = sinceGc < 2 * std::max(keptObjects, kMinLightObjectsGc);
    const auto deadline = std::chrono::steady_clock::now() + kSliceTime;
    size_t done = 0;
    while (done < work) {
        size_t piece = std::min(work - done, kSlicePiece);
        if (gcPhase == GcPhase::Mark) {
            done += markSome(piece);
            if (gray.empty() && !hostScan) {
                if (!mayFinish) break;
                finishMark();
            }
        } else if (gcPhase == GcPhase::Sweep) {
            done += sweepSome(piece);
        } else {
            break;
        }
        if (capped && std::chrono::steady_clock::now() >= deadline) break;
    }
    sliceObjects = sinceGc;
    sliceBytes = sinceGcBytes;
}

void VM::abandonCycle() {
    if (gcPhase == GcPhase::Mark) {
        for (Obj* o = objects; o; o = o->next) o->color = Color::White;
        gray.clear();
        rescan.clear();
        hostScan = nullptr;
        gcMarking = false;
        gcPhase = GcPhase::Idle;
    }
    if (gcPhase == GcPhase::Sweep) sweepSome(SIZE_MAX);
}

void VM::collect() {
    abandonCycle();
    startCycle();
    markSome(SIZE_MAX);
    finishMark();
    sweepSome(SIZE_MAX);
    stressAllocs = sinceGc;
    gcWanted = false;
    gcFullWanted = false;
    scheduleSafePoint();
}

void VM::lightPass() {
    if (gcPhase == GcPhase::Idle) {
        if (!lightCollectionDue()) return;
        startCycle();
    }
    size_t objectsMade = sinceGc >= sliceObjects ? sinceGc - sliceObjects : sinceGc;
    size_t bytesMade = sinceGcBytes >= sliceBytes ? sinceGcBytes - sliceBytes : sinceGcBytes;
    gcSlice(kMinSliceWork + kWorkPerObject * objectsMade + bytesMade / kBytesPerWork, true);
}

void VM::scheduleSafePoint() {
    if (!safePointsPrecise && !gcStress) { gcStepAt = SIZE_MAX; return; }
    gcStepAt = gcStress ? sinceGcBytes : sinceGcBytes + kStepBytes;
}

void VM::collectAtSafePoint() {
    if (!safePointsPrecise) {
        // The evaluator's frames hold values the collector cannot see: a
        // stress run still marks in small slices here (never finishing),
        // which puts the barrier to work across the whole run.
        if (gcStress) {
            if (gcPhase == GcPhase::Idle) startCycle();
            if (gcPhase == GcPhase::Mark) gcSlice(kStressSliceWork, false);
            if (gcPhase == GcPhase::Mark && gray.empty() && !hostScan) {
                // The marking is complete but cannot be finished here:
                // check it (before the roots are marked again, which would
                // hide a store whose value is still on the stack), then
                // start again.
                verifyMarks(false);
                abandonCycle();
            }
            gcStepAt = sinceGcBytes + 1;
        }
        return;
    }
    if (gcWanted) {
        if (gcFullWanted) collect();
        else { gcWanted = false; lightPass(); }
    } else if (gcStress) {
        if (sinceGc != stressAllocs) collect();
    } else if (gcPhase != GcPhase::Idle || lightCollectionDue()) {
        lightPass();
    }
    scheduleSafePoint();
}

}  // namespace xtal::detail
