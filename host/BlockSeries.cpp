#include "host/BlockSeries.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>

namespace {
constexpr std::uint32_t kWordBits = 64;

int LowestBit(std::uint64_t word) {
    return __builtin_ctzll(word);
}
int HighestBit(std::uint64_t word) {
    return 63 - __builtin_clzll(word);
}
} // namespace

BlockSeries::BlockSeries(std::size_t stride, bool withOrigins)
    : m_stride(stride), m_withOrigins(withOrigins), m_memory(std::make_unique<ChunkMemory>()) {
    // The arrays of a chunk opened at the end (AppendChunk).
    m_memory->AddSize(CHUNK_CAPACITY * sizeof(double));
    m_memory->AddSize(CHUNK_CAPACITY * sizeof(std::uint16_t));
    m_memory->AddSize(CHUNK_CAPACITY * stride * sizeof(double));
    if (withOrigins)
        m_memory->AddSize(CHUNK_CAPACITY * sizeof(CDataId));
    m_memory->AddSize(CHUNK_CAPACITY / kWordBits * sizeof(std::uint64_t));
}

namespace {
// Appends `count` elements to `to`: the room made, then one copy into it.
template <typename T, typename A>
void AppendTo(std::vector<T, A>& to, const T* from, std::size_t count) {
    const std::size_t at = to.size();
    to.resize(at + count);
    std::copy(from, from + count, to.data() + at);
}
} // namespace

BlockSeries& BlockSeries::operator=(BlockSeries&& other) noexcept {
    // The series held so far goes with `taken`, whose chunks go before their memory.
    BlockSeries taken(std::move(other));
    std::swap(m_stride, taken.m_stride);
    std::swap(m_withOrigins, taken.m_withOrigins);
    std::swap(m_memory, taken.m_memory);
    std::swap(m_chunks, taken.m_chunks);
    std::swap(m_firstTimes, taken.m_firstTimes);
    std::swap(m_tree, taken.m_tree);
    std::swap(m_size, taken.m_size);
    std::swap(m_aliveTotal, taken.m_aliveTotal);
    std::swap(m_generation, taken.m_generation);
    return *this;
}

// --- memory of the chunks ---------------------------------------------------------------------

namespace {
// Below the size from which the C library maps fresh pages for each allocation (128 KiB at
// first), so that the slabs of a series read again reuse the heap's pages.
constexpr std::size_t kSlabBytes = std::size_t(96) << 10;
// Arrays at most this large are kept in slabs.
constexpr std::size_t kLargestKept = std::size_t(16) << 10;
constexpr std::size_t kAlign = alignof(std::max_align_t);
} // namespace

namespace {
// The slabs of series gone, for the next ones: a series read again, or the next file's, takes
// them instead of memory fresh from the system, up to this many.
constexpr std::size_t kSlabsKept = 512;

struct SpareSlabs {
    std::mutex lock;
    std::vector<std::unique_ptr<unsigned char[]>> slabs;
};

SpareSlabs& Spares() {
    // Never destroyed: a series may go after the static objects at the end of the program.
    static SpareSlabs* spares = new SpareSlabs;
    return *spares;
}
} // namespace

BlockSeries::ChunkMemory::~ChunkMemory() {
    SpareSlabs& spares = Spares();
    std::lock_guard<std::mutex> hold(spares.lock);
    for (std::unique_ptr<unsigned char[]>& slab : m_slabs) {
        if (spares.slabs.size() >= kSlabsKept)
            break;
        spares.slabs.push_back(std::move(slab));
    }
}

void BlockSeries::ChunkMemory::AddSize(std::size_t bytes) {
    if (bytes > 0 && bytes <= kLargestKept && !Find(bytes))
        m_sizes.push_back(Size{bytes, {}});
}

BlockSeries::ChunkMemory::Size* BlockSeries::ChunkMemory::Find(std::size_t bytes) {
    for (Size& size : m_sizes)
        if (size.bytes == bytes)
            return &size;
    return nullptr;
}

void* BlockSeries::ChunkMemory::Take(std::size_t bytes) {
    Size* size = Find(bytes);
    if (!size)
        return ::operator new(bytes);
    if (!size->free.empty()) {
        void* at = size->free.back();
        size->free.pop_back();
        return at;
    }
    const std::size_t room = (bytes + kAlign - 1) / kAlign * kAlign;
    if (m_left < room) {
        std::unique_ptr<unsigned char[]> slab;
        {
            SpareSlabs& spares = Spares();
            std::lock_guard<std::mutex> hold(spares.lock);
            if (!spares.slabs.empty()) {
                slab = std::move(spares.slabs.back());
                spares.slabs.pop_back();
            }
        }
        if (!slab)
            slab.reset(new unsigned char[kSlabBytes]);
        m_slabs.push_back(std::move(slab));
        m_at = m_slabs.back().get();
        m_left = kSlabBytes;
    }
    void* at = m_at;
    m_at += room;
    m_left -= room;
    return at;
}

void BlockSeries::ChunkMemory::Give(void* at, std::size_t bytes) {
    Size* size = Find(bytes);
    if (!size)
        ::operator delete(at);
    else if (!m_closing)
        size->free.push_back(at);
}

BlockSeries::~BlockSeries() {
    // The chunks go next: their arrays in slabs need not be kept for reuse.
    if (m_memory)
        m_memory->Close();
}

void BlockSeries::Chunk::RebuildAlive() {
    alive.assign((times.size() + kWordBits - 1) / kWordBits, 0);
    aliveCount = 0;
    for (std::size_t i = 0; i < status.size(); ++i) {
        if (IsAliveStatus(status[i])) {
            alive[i / kWordBits] |= std::uint64_t(1) << (i % kWordBits);
            ++aliveCount;
        }
    }
}

const double* BlockSeries::Values(const Ref& r) const {
    return m_chunks[r.chunk].values.data() + static_cast<std::size_t>(r.offset) * m_stride;
}

double* BlockSeries::MutableValues(const Ref& r) {
    return m_chunks[r.chunk].values.data() + static_cast<std::size_t>(r.offset) * m_stride;
}

CDataId BlockSeries::Origin(const Ref& r) const {
    return m_withOrigins ? m_chunks[r.chunk].origins[r.offset] : CDataId();
}

void BlockSeries::SetOrigin(const Ref& r, const CDataId& origin) {
    if (m_withOrigins)
        m_chunks[r.chunk].origins[r.offset] = origin;
}

void BlockSeries::SetStatus(const Ref& r, std::uint16_t status) {
    Chunk& c = m_chunks[r.chunk];
    bool was = IsAliveStatus(c.status[r.offset]);
    bool now = IsAliveStatus(status);
    c.status[r.offset] = status;
    if (was == now)
        return;
    std::uint64_t bit = std::uint64_t(1) << (r.offset % kWordBits);
    if (now) {
        c.alive[r.offset / kWordBits] |= bit;
        ++c.aliveCount;
        ++m_aliveTotal;
        FenwickAdd(r.chunk, 1);
    } else {
        c.alive[r.offset / kWordBits] &= ~bit;
        --c.aliveCount;
        --m_aliveTotal;
        FenwickAdd(r.chunk, -1);
    }
}

// --- Fenwick tree over the chunks' alive counts ---------------------------------------------

void BlockSeries::FenwickAdd(std::uint32_t chunk, long long delta) {
    for (std::size_t i = chunk + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += delta;
}

long long BlockSeries::FenwickPrefix(std::uint32_t chunks) const {
    long long sum = 0;
    for (std::size_t i = chunks; i > 0; i -= i & (~i + 1))
        sum += m_tree[i];
    return sum;
}

std::uint32_t BlockSeries::FenwickFindChunk(long long k) const {
    // Smallest chunk c with FenwickPrefix(c + 1) >= k, for 1 <= k <= alive total.
    std::size_t n = m_tree.size() - 1;
    std::size_t pos = 0;
    std::size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    for (; step > 0; step /= 2) {
        if (pos + step <= n && m_tree[pos + step] < k) {
            pos += step;
            k -= m_tree[pos];
        }
    }
    return static_cast<std::uint32_t>(pos);
}

namespace {
std::size_t LowBit(std::size_t j) {
    return j & (~j + 1);
}
} // namespace

// Node j (1-based) sums the chunks (j - lowbit(j), j]. The nodes before `from` cover chunks
// before it only; of the nodes from it on, those that also cover earlier chunks take the sums of
// the nodes on the prefix path of from - 1. Undoing the build from `from` on leaves each of those
// nodes with its own chunk's count, so that chunks can be put in or taken out there and the tree
// built again over what follows, without reading the chunks.
void BlockSeries::FenwickUnbuildFrom(std::size_t from) {
    const std::size_t n = m_tree.size() - 1;
    for (std::size_t j = n; j >= from; --j) {
        const std::size_t parent = j + LowBit(j);
        if (parent <= n)
            m_tree[parent] -= m_tree[j];
    }
    for (std::size_t i = from - 1; i > 0; i -= LowBit(i)) {
        const std::size_t parent = i + LowBit(i);
        if (parent <= n)
            m_tree[parent] -= m_tree[i];
    }
}

void BlockSeries::FenwickBuildFrom(std::size_t from) {
    const std::size_t n = m_tree.size() - 1;
    for (std::size_t i = from - 1; i > 0; i -= LowBit(i)) {
        const std::size_t parent = i + LowBit(i);
        if (parent <= n)
            m_tree[parent] += m_tree[i];
    }
    for (std::size_t j = from; j <= n; ++j) {
        const std::size_t parent = j + LowBit(j);
        if (parent <= n)
            m_tree[parent] += m_tree[j];
    }
}

void BlockSeries::FenwickRebuild() {
    m_tree.assign(m_chunks.size() + 1, 0);
    for (std::size_t i = 0; i < m_chunks.size(); ++i) {
        std::size_t j = i + 1;
        m_tree[j] += m_chunks[i].aliveCount;
        std::size_t parent = j + (j & (~j + 1));
        if (parent < m_tree.size())
            m_tree[parent] += m_tree[j];
    }
}

// --- positions -------------------------------------------------------------------------------

std::uint32_t BlockSeries::ChunkFor(double time, const Ref* hint) const {
    // The last chunk whose first time is not after `time` (chunk 0 when every chunk starts
    // after it): the first block at or after `time` lies in it or starts the next chunk.
    auto starts = [&](std::uint32_t c) { return m_firstTimes[c] <= time; };
    auto endsAfter = [&](std::uint32_t c) {
        return c + 1 == m_firstTimes.size() || time < m_firstTimes[c + 1];
    };
    if (hint && hint->chunk < m_firstTimes.size()) {
        std::uint32_t c = hint->chunk;
        if (starts(c) && endsAfter(c))
            return c;
        if (c + 1 < m_firstTimes.size() && starts(c + 1) && endsAfter(c + 1))
            return c + 1;
    }
    auto it = std::upper_bound(m_firstTimes.begin(), m_firstTimes.end(), time);
    return it == m_firstTimes.begin() ? 0
                                      : static_cast<std::uint32_t>(it - m_firstTimes.begin() - 1);
}

bool BlockSeries::HintIsAt(double time, const Ref* hint) const {
    return hint && hint->chunk < m_chunks.size() && hint->offset < m_chunks[hint->chunk].Count() &&
           m_chunks[hint->chunk].times[hint->offset] == time;
}

bool BlockSeries::BoundNearHint(double time, const Ref* hint, bool upper, Ref& out) const {
    if (!hint || hint->chunk >= m_chunks.size())
        return false;
    const Array<double>& t = m_chunks[hint->chunk].times;
    // Whether a block at time v lies before the bound.
    auto before = [&](double v) { return upper ? v <= time : v < time; };
    // Within the hint's chunk, past its first block, a bound between two neighbours is the one
    // the search would find: the chunk holds `time` and the bound is the later neighbour. A step
    // asks for the block before, at and after the one it found last, so the two positions each
    // side of the hint are looked at.
    for (std::size_t k = std::max<std::size_t>(hint->offset, 2) - 1;
         k <= std::size_t(hint->offset) + 2 && k < t.size(); ++k) {
        if (before(t[k - 1]) && !before(t[k])) {
            out = Ref{hint->chunk, static_cast<std::uint32_t>(k)};
            return true;
        }
    }
    return false;
}

BlockSeries::Ref BlockSeries::LowerBound(double time, const Ref* hint) const {
    if (m_chunks.empty())
        return Ref{0, 0};
    // A walk asks from the block it found last: the bound is that block or its neighbour, no
    // search.
    Ref near;
    if (HintIsAt(time, hint))
        return *hint;
    if (BoundNearHint(time, hint, false, near))
        return near;
    std::uint32_t c = ChunkFor(time, hint);
    const Array<double>& t = m_chunks[c].times;
    return Ref{c,
               static_cast<std::uint32_t>(std::lower_bound(t.begin(), t.end(), time) - t.begin())};
}

BlockSeries::Ref BlockSeries::UpperBound(double time, const Ref* hint) const {
    if (m_chunks.empty())
        return Ref{0, 0};
    Ref near;
    if (BoundNearHint(time, hint, true, near))
        return near;
    std::uint32_t c = ChunkFor(time, hint);
    const Array<double>& t = m_chunks[c].times;
    return Ref{c,
               static_cast<std::uint32_t>(std::upper_bound(t.begin(), t.end(), time) - t.begin())};
}

bool BlockSeries::FirstAliveIn(std::uint32_t chunk, std::uint32_t from,
                               std::uint32_t& offset) const {
    const Chunk& c = m_chunks[chunk];
    if (from >= c.Count() || c.aliveCount == 0)
        return false;
    std::size_t w = from / kWordBits;
    std::uint64_t word = c.alive[w] & (~std::uint64_t(0) << (from % kWordBits));
    while (true) {
        if (word) {
            offset = static_cast<std::uint32_t>(w * kWordBits + LowestBit(word));
            return true;
        }
        if (++w >= c.alive.size())
            return false;
        word = c.alive[w];
    }
}

bool BlockSeries::LastAliveBefore(std::uint32_t chunk, std::uint32_t before,
                                  std::uint32_t& offset) const {
    const Chunk& c = m_chunks[chunk];
    if (before == 0 || c.aliveCount == 0)
        return false;
    std::uint32_t last = std::min(before, c.Count()) - 1;
    std::size_t w = last / kWordBits;
    std::uint32_t bit = last % kWordBits;
    std::uint64_t mask = bit == 63 ? ~std::uint64_t(0) : ((std::uint64_t(1) << (bit + 1)) - 1);
    std::uint64_t word = c.alive[w] & mask;
    while (true) {
        if (word) {
            offset = static_cast<std::uint32_t>(w * kWordBits + HighestBit(word));
            return true;
        }
        if (w == 0)
            return false;
        word = c.alive[--w];
    }
}

bool BlockSeries::NextFrom(Ref at, bool includeDeleted, Ref& out) const {
    if (at.chunk >= m_chunks.size())
        return false;
    if (at.offset >= m_chunks[at.chunk].Count()) {
        if (at.chunk + 1 >= m_chunks.size())
            return false;
        at = Ref{at.chunk + 1, 0};
    }
    if (includeDeleted) {
        out = at;
        return true;
    }
    std::uint32_t offset = 0;
    if (FirstAliveIn(at.chunk, at.offset, offset)) {
        out = Ref{at.chunk, offset};
        return true;
    }
    long long before = FenwickPrefix(at.chunk + 1);
    if (before >= static_cast<long long>(m_aliveTotal))
        return false;
    std::uint32_t chunk = FenwickFindChunk(before + 1);
    if (!FirstAliveIn(chunk, 0, offset))
        return false;
    out = Ref{chunk, offset};
    return true;
}

bool BlockSeries::PrevBefore(Ref at, bool includeDeleted, Ref& out) const {
    if (m_chunks.empty())
        return false;
    if (at.chunk >= m_chunks.size())
        at = Ref{static_cast<std::uint32_t>(m_chunks.size() - 1), m_chunks.back().Count()};
    if (includeDeleted) {
        if (at.offset > 0) {
            out = Ref{at.chunk, at.offset - 1};
            return true;
        }
        if (at.chunk == 0)
            return false;
        out = Ref{at.chunk - 1, m_chunks[at.chunk - 1].Count() - 1};
        return true;
    }
    std::uint32_t offset = 0;
    if (LastAliveBefore(at.chunk, at.offset, offset)) {
        out = Ref{at.chunk, offset};
        return true;
    }
    long long before = FenwickPrefix(at.chunk);
    if (before == 0)
        return false;
    std::uint32_t chunk = FenwickFindChunk(before);
    if (!LastAliveBefore(chunk, m_chunks[chunk].Count(), offset))
        return false;
    out = Ref{chunk, offset};
    return true;
}

// --- searches --------------------------------------------------------------------------------

bool BlockSeries::First(bool includeDeleted, Ref& out) const {
    return NextFrom(Ref{0, 0}, includeDeleted, out);
}

bool BlockSeries::Last(bool includeDeleted, Ref& out) const {
    return PrevBefore(Ref{static_cast<std::uint32_t>(m_chunks.size()), 0}, includeDeleted, out);
}

bool BlockSeries::Next(const Ref& from, bool includeDeleted, Ref& out) const {
    return NextFrom(Ref{from.chunk, from.offset + 1}, includeDeleted, out);
}

bool BlockSeries::Prev(const Ref& from, bool includeDeleted, Ref& out) const {
    return PrevBefore(from, includeDeleted, out);
}

// No block lies at, after or before a time that is not a number: the bounds would place NaN
// before every block and find the first one.
bool BlockSeries::AtOrAfter(double time, bool includeDeleted, Ref& out, const Ref* hint) const {
    if (std::isnan(time))
        return false;
    return NextFrom(LowerBound(time, hint), includeDeleted, out);
}

bool BlockSeries::After(double time, bool includeDeleted, Ref& out, const Ref* hint) const {
    if (std::isnan(time))
        return false;
    return NextFrom(UpperBound(time, hint), includeDeleted, out);
}

bool BlockSeries::Before(double time, bool includeDeleted, Ref& out, const Ref* hint) const {
    if (std::isnan(time))
        return false;
    return PrevBefore(LowerBound(time, hint), includeDeleted, out);
}

bool BlockSeries::AtOrBefore(double time, bool includeDeleted, Ref& out, const Ref* hint) const {
    if (std::isnan(time))
        return false;
    return PrevBefore(UpperBound(time, hint), includeDeleted, out);
}

bool BlockSeries::Find(double time, Ref& out, const Ref* hint) const {
    // A hint on the very block, as the update of a block just added has: no search.
    if (HintIsAt(time, hint)) {
        out = *hint;
        return true;
    }
    Ref r;
    if (!NextFrom(LowerBound(time, hint), true, r) || Time(r) != time)
        return false;
    out = r;
    return true;
}

// --- insertion -------------------------------------------------------------------------------

void BlockSeries::FenwickAppendChunk() {
    // Node j (1-based) sums the chunks (j - lowbit(j), j]; the new chunk, still empty, is the
    // last of them.
    if (m_tree.empty())
        m_tree.push_back(0);
    std::size_t j = m_tree.size();
    std::size_t low = j & (~j + 1);
    m_tree.push_back(FenwickPrefix(static_cast<std::uint32_t>(j - 1)) -
                     FenwickPrefix(static_cast<std::uint32_t>(j - low)));
}

void BlockSeries::AppendChunk(double firstTime) {
    // A chunk opened at the end fills up when blocks are appended: room for all at once.
    m_chunks.emplace_back(m_memory.get());
    Chunk& c = m_chunks.back();
    c.times.reserve(CHUNK_CAPACITY);
    c.status.reserve(CHUNK_CAPACITY);
    c.values.reserve(CHUNK_CAPACITY * m_stride);
    if (m_withOrigins)
        c.origins.reserve(CHUNK_CAPACITY);
    c.alive.reserve(CHUNK_CAPACITY / kWordBits);
    m_firstTimes.push_back(firstTime);
    FenwickAppendChunk();
}

BlockSeries::Ref BlockSeries::Put(double time, std::uint16_t status, const double* values,
                                  const CDataId& origin, bool& inserted, const Ref* hint) {
    if (m_size > 0 && time > m_chunks.back().times.back()) {
        // After the last block, the common case when a series is read or recorded: no search.
        inserted = true;
        std::uint32_t last = static_cast<std::uint32_t>(m_chunks.size() - 1);
        if (m_chunks[last].Count() < CHUNK_CAPACITY)
            return InsertAt(Ref{last, m_chunks[last].Count()}, time, status, values, origin);
        AppendChunk(time);
        return InsertAt(Ref{last + 1, 0}, time, status, values, origin);
    }
    Ref found;
    if (Find(time, found, hint)) {
        inserted = false;
        SetStatus(found, status);
        std::copy(values, values + m_stride, MutableValues(found));
        SetOrigin(found, origin);
        return found;
    }
    inserted = true;
    if (m_chunks.empty()) {
        m_chunks.emplace_back(m_memory.get());
        m_firstTimes.push_back(time);
        FenwickRebuild();
        return InsertAt(Ref{0, 0}, time, status, values, origin);
    }
    Ref at = LowerBound(time, hint);
    if (at.offset == m_chunks[at.chunk].Count() && at.chunk + 1 < m_chunks.size())
        at = Ref{at.chunk + 1, 0};
    if (m_chunks[at.chunk].Count() >= CHUNK_CAPACITY) {
        bool append = at.chunk + 1 == m_chunks.size() && at.offset == m_chunks[at.chunk].Count();
        if (append) {
            // Appending at the end: open a new chunk instead of splitting a full one.
            AppendChunk(time);
            return InsertAt(Ref{at.chunk + 1, 0}, time, status, values, origin);
        }
        // Split the full chunk in two halves, then insert into the half that holds the place.
        Chunk& full = m_chunks[at.chunk];
        std::uint32_t half = full.Count() / 2;
        Chunk upper(m_memory.get());
        upper.times.assign(full.times.begin() + half, full.times.end());
        upper.status.assign(full.status.begin() + half, full.status.end());
        upper.values.assign(full.values.begin() + half * m_stride, full.values.end());
        if (m_withOrigins)
            upper.origins.assign(full.origins.begin() + half, full.origins.end());
        full.times.resize(half);
        full.status.resize(half);
        full.values.resize(half * m_stride);
        if (m_withOrigins)
            full.origins.resize(half);
        full.RebuildAlive();
        upper.RebuildAlive();
        // The tree changes from the full chunk's node on: its count, and a node for the upper
        // half after it.
        const std::size_t node = std::size_t(at.chunk) + 1;
        FenwickUnbuildFrom(node);
        m_tree[node] = full.aliveCount;
        m_tree.insert(m_tree.begin() + static_cast<std::ptrdiff_t>(node) + 1, upper.aliveCount);
        FenwickBuildFrom(node);
        double upperFirst = upper.times.front();
        m_chunks.insert(m_chunks.begin() + at.chunk + 1, std::move(upper));
        m_firstTimes.insert(m_firstTimes.begin() + at.chunk + 1, upperFirst);
        if (at.offset > half)
            at = Ref{at.chunk + 1, at.offset - half};
        ++m_generation;
    }
    if (at.offset < m_chunks[at.chunk].Count())
        ++m_generation; // blocks after the place move up by one
    return InsertAt(at, time, status, values, origin);
}

void BlockSeries::Append(std::size_t count, const double* times, const std::uint16_t* statuses,
                         const double* values, const CDataId* origins) {
    AppendTimes(count, times, statuses, values, origins, false);
}

void BlockSeries::AppendRising(std::size_t count, const double* times,
                               const std::uint16_t* statuses, const double* values,
                               const CDataId* origins) {
    // Where the run does not start after the last block, it goes as Append takes any run.
    AppendTimes(count, times, statuses, values, origins,
                count > 0 && (m_size == 0 || times[0] > m_chunks.back().times.back()));
}

void BlockSeries::AppendTimes(std::size_t count, const double* times, const std::uint16_t* statuses,
                              const double* values, const CDataId* origins, bool rising) {
    std::size_t i = 0;
    while (i < count) {
        if (m_size > 0 && !(times[i] > m_chunks.back().times.back())) {
            bool inserted = false;
            Put(times[i], statuses[i], values + i * m_stride, origins ? origins[i] : CDataId(),
                inserted);
            ++i;
            continue;
        }
        if (m_chunks.empty() || m_chunks.back().Count() >= CHUNK_CAPACITY)
            AppendChunk(times[i]);
        const std::uint32_t chunk = static_cast<std::uint32_t>(m_chunks.size() - 1);
        Chunk& c = m_chunks[chunk];
        const std::size_t start = c.Count();
        const std::size_t room = std::min<std::size_t>(CHUNK_CAPACITY - start, count - i);
        const double* t = times + i;
        std::size_t n = rising ? room : 1;
        while (n < room && t[n] > t[n - 1])
            ++n;
        AppendTo(c.times, times + i, n);
        AppendTo(c.status, statuses + i, n);
        AppendTo(c.values, values + i * m_stride, n * m_stride);
        if (m_withOrigins) {
            if (origins)
                AppendTo(c.origins, origins + i, n);
            else
                c.origins.resize(c.origins.size() + n);
        }
        c.alive.resize((c.times.size() + kWordBits - 1) / kWordBits, 0);
        // The bits of the blocks not deleted, a word at a time.
        std::uint32_t alive = 0;
        std::uint64_t* words = c.alive.data();
        for (std::size_t k = 0; k < n;) {
            const std::size_t at = start + k;
            const std::size_t bit = at % kWordBits;
            const std::size_t take = std::min<std::size_t>(kWordBits - bit, n - k);
            const std::uint16_t* status = statuses + i + k;
            // Mostly no block of the word is deleted: one pass over the statuses tells.
            std::uint16_t any = 0;
            for (std::size_t b = 0; b < take; ++b)
                any = static_cast<std::uint16_t>(any | status[b]);
            std::uint64_t word =
                take == kWordBits ? ~std::uint64_t(0) : (std::uint64_t(1) << take) - 1;
            if (!IsAliveStatus(any)) {
                word = 0;
                for (std::size_t b = 0; b < take; ++b)
                    word |= std::uint64_t(IsAliveStatus(status[b])) << b;
            }
            words[at / kWordBits] |= word << bit;
            alive += static_cast<std::uint32_t>(__builtin_popcountll(word));
            k += take;
        }
        if (start == 0)
            m_firstTimes[chunk] = times[i];
        c.aliveCount += alive;
        m_size += n;
        m_aliveTotal += alive;
        if (alive > 0)
            FenwickAdd(chunk, alive);
        i += n;
    }
}

void BlockSeries::Remove(const Ref& r) {
    Chunk& c = m_chunks[r.chunk];
    const bool alive = IsAliveStatus(c.status[r.offset]);
    c.times.erase(c.times.begin() + r.offset);
    c.status.erase(c.status.begin() + r.offset);
    auto from = c.values.begin() + static_cast<std::ptrdiff_t>(r.offset * m_stride);
    c.values.erase(from, from + static_cast<std::ptrdiff_t>(m_stride));
    if (m_withOrigins)
        c.origins.erase(c.origins.begin() + r.offset);
    c.RebuildAlive();
    --m_size;
    if (alive)
        --m_aliveTotal;
    if (c.times.empty()) {
        m_chunks.erase(m_chunks.begin() + r.chunk);
        m_firstTimes.erase(m_firstTimes.begin() + r.chunk);
        // The chunk's node goes, the tree built again over the chunks after it.
        const std::size_t node = std::size_t(r.chunk) + 1;
        FenwickUnbuildFrom(node);
        m_tree.erase(m_tree.begin() + static_cast<std::ptrdiff_t>(node));
        FenwickBuildFrom(node);
    } else {
        m_firstTimes[r.chunk] = c.times.front();
        if (alive)
            FenwickAdd(r.chunk, -1);
    }
    ++m_generation;
}

BlockSeries::Ref BlockSeries::InsertAt(Ref at, double time, std::uint16_t status,
                                       const double* values, const CDataId& origin) {
    Chunk& c = m_chunks[at.chunk];
    bool atEnd = at.offset == c.Count();
    c.times.insert(c.times.begin() + at.offset, time);
    c.status.insert(c.status.begin() + at.offset, status);
    c.values.insert(c.values.begin() + static_cast<std::size_t>(at.offset) * m_stride, values,
                    values + m_stride);
    if (m_withOrigins)
        c.origins.insert(c.origins.begin() + at.offset, origin);
    bool alive = IsAliveStatus(status);
    if (atEnd) {
        if (c.alive.size() * kWordBits < c.times.size())
            c.alive.push_back(0);
        if (alive) {
            c.alive[at.offset / kWordBits] |= std::uint64_t(1) << (at.offset % kWordBits);
            ++c.aliveCount;
        }
    } else {
        c.RebuildAlive();
    }
    if (at.offset == 0)
        m_firstTimes[at.chunk] = time;
    ++m_size;
    if (alive) {
        ++m_aliveTotal;
        FenwickAdd(at.chunk, 1);
    }
    return at;
}
