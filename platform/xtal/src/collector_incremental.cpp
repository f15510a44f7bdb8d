// collector_incremental.cpp - the collections: a light one (the young
// objects, from the roots and the old objects the barrier noted), a full
// one (every object, marked in slices from a gray stack), their atomic
// finish, sweeping in slices, the write barrier, the pacing of the light
// pass and of allocation, the safe point the interpreter calls, and the
// stress mode.
//
// Invariant whenever the barrier is on: no black object references a white
// one. Stores into objects keep it (the barrier shades the stored value or
// re-grays the container); the value stacks and the roots are not guarded,
// so every marking ends by marking them again. Native objects change behind
// the barrier's back (the host writes their payload) and are traced again
// at every finish. Objects made meanwhile are young (white) and go to the
// head of VM::objects: live ones are reached by the finish. A sweep takes
// the lists it judges aside (sweepList), so objects made while it runs are
// not its business.
#include "vm.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace xtal::detail {

namespace {
// Work units: one per object traced or swept and one per reference traced.
// A slice of a full collection does kMinSliceWork plus kWorkPerObject for
// every object made since the last slice (and one unit per kBytesPerWork
// bytes): the cycle's work is about twice the live objects, so it ends
// before the heap has grown by much more than a fraction of what it keeps.
constexpr size_t kMinSliceWork = 20000;
constexpr size_t kWorkPerObject = 8;
constexpr size_t kBytesPerWork = 64;
// A slice stops after this long (tested every kSlicePiece units), unless
// the heap has grown far past what it kept (memory before the pause).
constexpr std::chrono::microseconds kSliceTime{700};
constexpr size_t kSlicePiece = 1024;
// Long vectors are traced this many elements at a time, so one slice
// stays bounded even over a list of a million values.
constexpr size_t kChunk = 4096;
// Allocation asks for a safe point after this many bytes (when the
// interpreter has precise safe points).
constexpr size_t kStepBytes = size_t(256) << 10;
// The stress mode with imprecise safe points: the size of its marking
// slices (small, so that a full marking spans many stores), and how often
// it checks the marks of the light collections it makes (every object is
// walked).
constexpr size_t kStressSliceWork = 1024;
constexpr uint32_t kStressCheckEvery = 8;
constexpr uint32_t kStressFullEvery = 64;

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
    container->mark = kGray;
    gray.push_back({container, 0});
}

void VM::barrierForward(Obj* stored) {
    if (stored) shade(stored);
}

size_t VM::markSome(size_t work) {
    size_t done = 0;
    while (done < work) {
        if (gray.empty()) {
            // A full marking: objects held by host Handles are roots; the
            // lists are tested a piece at a time (objects made since its
            // start are not in them: a Handle made since shades its object).
            int list = hostScan[0] ? 0 : 1;
            if (!hostScan[list]) break;
            for (Obj*& at = hostScan[list]; at && done < work; at = at->next, ++done)
                if (at->hostRefs) shade(at);
            continue;
        }
        GrayItem it = gray.back();
        gray.pop_back();
        Obj* o = it.o;
        // Black while its chunks are traced: a store into the part already
        // traced shades the stored value (or re-grays the whole object).
        bool first = o->mark == kGray;
        o->mark = gcBlack;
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
        // A native object's payload changes without a barrier (the host
        // stores into it directly): noted, to be traced at every finish.
        if (first && o->kind == ObjKind::NativeObj) rescan.push_back(o);
        done += 1 + trace(o);
    }
    return done;
}

// A light collection's marking, all at once: the young objects reached from
// the roots, from the old objects noted gray and from the old native
// objects become black (old). Marks only: safe anywhere; the sweep that may
// follow is not.
void VM::markYoung() {
    markRoots();
    for (Obj* o : oldNatives) trace(o);
    markSome(SIZE_MAX);
    oldNatives.insert(oldNatives.end(), rescan.begin(), rescan.end());
    rescan.clear();
}

void VM::startFull() {
    // Whatever is gray counts as black for a moment: the swap of the marks
    // below makes every old object white.
    for (GrayItem& it : gray) it.o->mark = gcBlack;
    gray.clear();
    gcBlack = gcBlack == 1 ? 2 : 1;
    gcBarrier = true;
    gcPhase = GcPhase::Mark;
    hostScan[0] = oldObjects;
    hostScan[1] = objects;
    oldNatives.clear();
    rescan.clear();
    markRoots();
    sliceObjects = sinceGc;
    sliceBytes = sinceGcBytes;
}

void VM::finishMark() {
    for (Obj*& at : hostScan)
        for (; at; at = at->next)
            if (at->hostRefs) shade(at);
    markRoots();
    for (Obj* o : rescan) trace(o);
    markSome(SIZE_MAX);
    oldNatives.swap(rescan);
    rescan.clear();
    if (gcStress) verifyMarks(true);
    startSweep(true);
}

// The young list (and for a full collection the old one too) is taken
// aside to be swept; what it keeps goes to the old list.
void VM::startSweep(bool full) {
    gcPhase = GcPhase::Sweep;
    sweepList[0] = objects;
    sweepList[1] = nullptr;
    objects = nullptr;
    if (full) {
        sweepList[1] = oldObjects;
        oldObjects = nullptr;
        oldCount = 0;
        oldBytes = 0;
    }
    sweepingFull = full;
    sweepAt = 0;
    sweepLink = &sweepList[0];
    sweptClass = false;
    sinceGc = 0;
    sinceGcBytes = 0;
    sliceObjects = 0;
    sliceBytes = 0;
}

size_t VM::sweepSome(size_t work) {
    size_t done = 0;
    while (done < work) {
        Obj* o = *sweepLink;
        if (!o) {
            if (sweepAt == 0 && sweepList[1]) {
                sweepAt = 1;
                sweepLink = &sweepList[1];
                continue;
            }
            // Done.
            sweepList[0] = sweepList[1] = nullptr;
            sweepLink = nullptr;
            gcPhase = GcPhase::Idle;
            if (sweepingFull) {
                oldCountAtFull = oldCount;
                oldBytesAtFull = oldBytes;
            }
            if (sweptClass) ++version;   // inline caches may point at members of a freed class
            keepMemoryReserve();
            break;
        }
        if (o->next) __builtin_prefetch(o->next);
        ++done;
        *sweepLink = o->next;
        if (isBlack(o)) {
            o->next = oldObjects;
            oldObjects = o;
            ++oldCount;
            oldBytes += objectBytes(o);
            continue;
        }
        if (o->kind == ObjKind::Class) sweptClass = true;
        delete o;   // a suspended fiber unwinds its frames here
        --live;
    }
    return done;
}

void VM::gcSlice(size_t work, bool mayFinish) {
    const bool capped = sinceGc < 2 * std::max(oldCountAtFull, kMinSliceWork);
    const auto deadline = std::chrono::steady_clock::now() + kSliceTime;
    size_t done = 0;
    while (done < work) {
        size_t piece = std::min(work - done, kSlicePiece);
        if (gcPhase == GcPhase::Mark) {
            done += markSome(piece);
            if (gray.empty() && !hostScan[0] && !hostScan[1]) {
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
        // Every object counts as kept (black, old): the next full
        // collection judges them again.
        oldNatives.clear();
        forEachObject([&](Obj* o) {
            o->mark = gcBlack;
            if (o->kind == ObjKind::NativeObj) oldNatives.push_back(o);
        });
        gray.clear();
        rescan.clear();
        hostScan[0] = hostScan[1] = nullptr;
        gcPhase = GcPhase::Idle;
    }
    if (gcPhase == GcPhase::Sweep) sweepSome(SIZE_MAX);
}

void VM::collect() {
    abandonCycle();
    startFull();
    markSome(SIZE_MAX);
    finishMark();
    sweepSome(SIZE_MAX);
    stressAllocs = sinceGc;
    gcWanted = false;
    gcFullWanted = false;
    scheduleSafePoint();
}

void VM::lightPass() {
    if (gcPaused) return;
    if (gcPhase == GcPhase::Idle) {
        if (fullCollectionDue()) {
            startFull();
        } else if (lightCollectionDue()) {
            markYoung();
            if (gcStress) verifyMarks(true);
            startSweep(false);
        } else {
            return;
        }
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
    if (gcPaused) return;
    if (!safePointsPrecise) {
        // The evaluator's frames hold values the collector cannot see, so
        // nothing is freed here; a stress run still marks (light markings,
        // and a full one in small slices, never finished) and checks the
        // marks, which puts the barrier to work across the whole run.
        if (gcStress && gcPhase != GcPhase::Sweep) {
            ++stressSteps;
            if (gcPhase == GcPhase::Idle) {
                // Checked before the roots are marked again, which would
                // hide a missed store whose value is still on the stack.
                if (gcBarrier && stressSteps % kStressCheckEvery == 0) verifyMarks(false);
                if (stressSteps % kStressFullEvery == 0 || !gcBarrier) startFull();
                else markYoung();
            }
            if (gcPhase == GcPhase::Mark) {
                gcSlice(kStressSliceWork, false);
                if (gray.empty() && !hostScan[0] && !hostScan[1]) {
                    // The marking is complete but cannot be finished here:
                    // check it, then drop it.
                    verifyMarks(false);
                    abandonCycle();
                }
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
    } else {
        lightPass();
    }
    scheduleSafePoint();
}

}  // namespace xtal::detail
