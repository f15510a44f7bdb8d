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
#include <ctime>

namespace xtal::detail {

namespace {
// Work units: one per object traced or swept and one per reference traced
// (in a long vector, one per kPlainPerUnit values that are not objects).
// A slice of a full collection does kMinSliceWork plus kWorkPerObject for
// every object made since the last slice (and one unit per kBytesPerWork
// bytes): the cycle's work is about twice the live objects, so it ends
// before the heap has grown by much more than a fraction of what it keeps.
constexpr size_t kMinSliceWork = 20000;
constexpr size_t kWorkPerObject = 8;
constexpr size_t kBytesPerWork = 64;
// A slice stops after this long (tested every kSlicePiece units), unless
// the heap has grown far past what it kept (memory before the pause). Time
// the system gave to other threads meanwhile does not count: the slice's
// own CPU time is asked for once the wall clock says it is over.
constexpr std::chrono::microseconds kSliceTime{700};
constexpr size_t kSlicePiece = 256;
// Long vectors are traced this many elements at a time, so one slice
// stays bounded even over a list of a million values.
constexpr size_t kChunk = 4096;
constexpr size_t kPlainPerUnit = 16;
// Allocation asks for a safe point after this many bytes (when the
// interpreter has precise safe points).
constexpr size_t kStepBytes = size_t(256) << 10;
// The stress mode acts at every safe point after an allocation while the
// heap is small, and less often as it grows (a collection walks every
// object, a light marking every native one): once per this many objects
// and native objects, allocations apart. With imprecise safe points its
// marking slices are small (a full marking spans many stores), and it
// checks the marks every kStressCheckEvery rounds, starting a full marking
// every kStressFullEvery.
constexpr size_t kStressObjectsPerStep = 1024;
constexpr size_t kStressNativesPerStep = 64;
constexpr size_t kStressSliceWork = 1024;
constexpr uint32_t kStressCheckEvery = 4;
constexpr uint32_t kStressFullEvery = 16;

std::chrono::nanoseconds threadCpuTime() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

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
    while (done < work && !gray.empty()) {
        GrayItem it = gray.back();
        gray.pop_back();
        Obj* o = it.o;
        // Black while its chunks are traced: a store into the part already
        // traced shades the stored value (or re-grays the whole object).
        bool first = o->mark == kGray;
        o->mark = gcBlack;
        if (std::vector<Value>* vec = chunkedValues(o); vec && vec->size() > kChunk) {
            size_t end = std::min(vec->size(), size_t(it.from) + kChunk), refs = 0;
            for (size_t i = it.from; i < end; ++i) {
                Value v = (*vec)[i];
                if (v.isObject()) { ++refs; markValue(v); }
            }
            if (end < vec->size()) gray.push_back({o, uint32_t(end)});
            done += 1 + refs + (end > it.from ? end - it.from - refs : 0) / kPlainPerUnit;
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
    oldNatives.clear();
    rescan.clear();
    markRoots();
    sliceObjects = sinceGc;
    sliceBytes = sinceGcBytes;
}

void VM::finishMark() {
    markRoots();
    for (Obj* o : rescan) trace(o);
    markSome(SIZE_MAX);
    oldNatives.swap(rescan);
    rescan.clear();
    if (gcStress) verifyMarks(true);
    startSweep(true);
}

// The young list (and for a full collection the old one too) is taken
// aside to be swept; what it keeps goes to the old list. Objects whose
// Handles are all gone leave the list of host roots now: the sweep may
// free them.
void VM::startSweep(bool full) {
    size_t kept = 0;
    for (Obj* o : hostRooted) {
        if (o->hostRefs) hostRooted[kept++] = o;
        else o->hostListed = 0;
    }
    hostRooted.resize(kept);
    gcPhase = GcPhase::Sweep;
    if (full) {
        sweepList[SweepFullYoung] = objects;
        sweepList[SweepFullOld] = oldObjects;
        oldObjects = nullptr;
        oldCount = 0;
        oldBytes = 0;
        sweepingFull = true;
        sweptClass = false;
    } else {
        sweepList[SweepLight] = objects;
    }
    objects = nullptr;
    sinceGc = 0;
    sinceGcBytes = 0;
    sliceObjects = 0;
    sliceBytes = 0;
}

size_t VM::sweepSome(size_t work) {
    size_t done = 0;
    int slot = 0;
    while (done < work) {
        while (slot < SweepSlots && !sweepList[slot]) ++slot;
        if (slot == SweepSlots) {
            // Done.
            gcPhase = GcPhase::Idle;
            if (sweepingFull) {
                sweepingFull = false;
                oldCountAtFull = oldCount;
                oldBytesAtFull = oldBytes;
            }
            // Inline caches may hold what was freed (a member of a freed
            // class, a value looked up through a file).
            ++version;
            sweptClass = false;
            keepMemoryReserve();
            break;
        }
        Obj* o = sweepList[slot];
        sweepList[slot] = o->next;
        // The list is scattered over the heap: what the next steps touch is
        // fetched ahead (the object after next, and the next one's elements,
        // which freeing it touches).
        if (Obj* n = o->next) {
            __builtin_prefetch(n->next);
            if (std::vector<Value>* vec = chunkedValues(n)) __builtin_prefetch(vec->data());
        }
        ++done;
        // Gray survives too: a live object the barrier noted again after the
        // marking (its elements moved) is still in the gray list, which the
        // next marking takes up.
        if (!isWhite(o)) {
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
    const bool capped = gcSliceTimed && sinceGc < 2 * std::max(oldCountAtFull, kMinSliceWork);
    auto deadline = std::chrono::steady_clock::now() + kSliceTime;
    const auto cpuStart = capped ? threadCpuTime() : std::chrono::nanoseconds(0);
    size_t done = 0;
    while (done < work) {
        size_t piece = std::min(work - done, kSlicePiece);
        if (gcPhase == GcPhase::Mark) {
            done += markSome(piece);
            if (gray.empty()) {
                if (!mayFinish) break;
                finishMark();
            }
        } else if (gcPhase == GcPhase::Sweep) {
            done += sweepSome(piece);
        } else {
            break;
        }
        if (capped && std::chrono::steady_clock::now() >= deadline) {
            auto used = threadCpuTime() - cpuStart;
            if (used >= kSliceTime) break;
            deadline = std::chrono::steady_clock::now() + (kSliceTime - used);
        }
    }
    sliceObjects = sinceGc;
    sliceBytes = sinceGcBytes;
}

void VM::abandonCycle() {
    if (gcPhase == GcPhase::Mark) {
        restoreGenerations();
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
    if (gcPhase == GcPhase::Idle && fullCollectionDue()) {
        startFull();
    } else if (gcPhase != GcPhase::Mark && !sweepList[SweepLight] && lightCollectionDue()) {
        // Also while a full collection's sweep goes on: what it keeps is
        // black like every old object, and the dead are out of reach.
        markYoung();
        if (gcStress) verifyMarks(true);
        startSweep(false);
    } else if (gcPhase == GcPhase::Idle) {
        return;
    }
    size_t objectsMade = sinceGc >= sliceObjects ? sinceGc - sliceObjects : sinceGc;
    size_t bytesMade = sinceGcBytes >= sliceBytes ? sinceGcBytes - sliceBytes : sinceGcBytes;
    gcSlice(kMinSliceWork + kWorkPerObject * objectsMade + bytesMade / kBytesPerWork, true);
}

bool VM::stressRoundDue() {
    if (++stressSteps < 1 + live / kStressObjectsPerStep + oldNatives.size() / kStressNativesPerStep) return false;
    stressSteps = 0;
    return true;
}

void VM::scheduleSafePoint() {
    if (!safePointsPrecise && !gcStress) { gcStepAt = SIZE_MAX; return; }
    gcStepAt = gcStress ? sinceGcBytes : sinceGcBytes + kStepBytes;
}

void VM::collectAtSafePoint() {
    if (gcPaused) return;
    if (!safePointsPrecise || !machineSafePoint) {
        // Not one of the machine's own safe points (C++ frames below hold
        // values the collector cannot see), so nothing is freed here; a
        // stress run still marks (light markings,
        // and a full one in small slices, never finished) and checks the
        // marks, which puts the barrier to work across the whole run.
        if (gcStress && gcPhase != GcPhase::Sweep) {
            gcStepAt = sinceGcBytes + 1;
            if (gcPhase == GcPhase::Idle) {
                if (!stressRoundDue()) return;
                ++stressRounds;
                // Checked before the roots are marked again, which would
                // hide a missed store whose value is still on the stack.
                if (gcBarrier && stressRounds % kStressCheckEvery == 0) verifyMarks(false);
                if (stressRounds % kStressFullEvery == 0 || !gcBarrier) startFull();
                else markYoung();
            }
            if (gcPhase == GcPhase::Mark) {
                gcSlice(kStressSliceWork, false);
                if (gray.empty()) {
                    // The marking is complete but cannot be finished here:
                    // check it, then drop it.
                    verifyMarks(false);
                    abandonCycle();
                }
            }
        } else if (safePointsPrecise) {
            // Not here: at the machine's next safe point, or once the
            // natives below have returned.
            if (nativeDepth > 0) gcDeferred = true;
            else wantSafePoint();
        }
        return;
    }
    if (gcWanted) {
        if (gcFullWanted) collect();
        else { gcWanted = false; lightPass(); }
    } else if (gcStress) {
        if (sinceGc != stressAllocs && stressRoundDue()) collect();
    } else {
        lightPass();
    }
    scheduleSafePoint();
}

}  // namespace xtal::detail
