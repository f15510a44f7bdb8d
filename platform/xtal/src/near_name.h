// near_name.h - the nearest-name search behind "did you mean" hints (an
// undefined name, Class::find_near_member): edit distance over the names
// offered, ties to the first in byte order.
#pragma once

#include "vm.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace xtal::detail {

// Edit distance of two names (insertions, deletions, substitutions).
inline size_t nameDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> d(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) d[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t prev = d[0];
        d[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t cur = d[j];
            d[j] = std::min({d[j] + 1, d[j - 1] + 1, prev + (a[i - 1] == b[j - 1] ? 0 : 1)});
            prev = cur;
        }
    }
    return d[b.size()];
}

// The closest to `name` of the names offered. Hidden names (empty, or
// starting with \x02) are skipped; of equally close names the first in byte
// order wins, so the hint does not depend on the order the candidates come in.
struct NearestName {
    VM& vm;
    const std::string& name;
    std::string best;
    size_t distance = SIZE_MAX;
    NearestName(VM& vm, const std::string& name) : vm(vm), name(name) {}
    void consider(uint32_t sym) {
        const std::string& n = vm.symName(sym);
        if (n.empty() || n[0] == '\x02') return;
        size_t d = nameDistance(name, n);
        if (d < distance || (d == distance && n < best)) { distance = d; best = n; }
    }
};

}  // namespace xtal::detail
