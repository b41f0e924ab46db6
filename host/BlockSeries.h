#pragma once

#include "host/CDataId.h"
#include "host/HostExport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// The blocks of one data item, sorted by time with unique time stamps, in chunks of at most
// CHUNK_CAPACITY blocks. Each chunk keeps its times, statuses and a flat row of element values
// per block, and a bit per block that is set while the block is not deleted. A Fenwick tree over
// the chunks' counts of non-deleted blocks lets every search skip any run of deleted blocks in
// O(log n): the bits skip within a chunk, the tree across chunks.
class TAVHOST_API BlockSeries {
public:
    static constexpr std::uint32_t CHUNK_CAPACITY = 256;

    // A block's place. Valid until the next insertion that is not an append (see Generation).
    struct Ref {
        std::uint32_t chunk = 0;
        std::uint32_t offset = 0;
    };

    // `stride`: value slots per block; `withOrigins`: keep a source item per block.
    BlockSeries(std::size_t stride, bool withOrigins);
    BlockSeries(const BlockSeries&) = delete;
    BlockSeries& operator=(const BlockSeries&) = delete;
    BlockSeries(BlockSeries&&) noexcept = default;
    ~BlockSeries();
    // The series given up first, its chunks before the memory they came from.
    BlockSeries& operator=(BlockSeries&& other) noexcept;

    std::size_t Size() const { return m_size; }
    std::size_t AliveCount() const { return m_aliveTotal; }
    std::size_t GetStride() const { return m_stride; }

    // Searches; `includeDeleted` false skips deleted blocks. False when there is none.
    bool First(bool includeDeleted, Ref& out) const;
    bool Last(bool includeDeleted, Ref& out) const;
    bool Next(const Ref& from, bool includeDeleted, Ref& out) const;
    bool Prev(const Ref& from, bool includeDeleted, Ref& out) const;
    // The timed searches take an optional hint, a block near the one sought (such as the block
    // last found): when the time lies in the hint's chunk or the next one, the search over the
    // chunks is skipped, so that a walk along the data stays in cache.
    // A NaN time finds nothing.
    bool AtOrAfter(double time, bool includeDeleted, Ref& out, const Ref* hint = nullptr) const;
    bool After(double time, bool includeDeleted, Ref& out, const Ref* hint = nullptr) const;
    bool Before(double time, bool includeDeleted, Ref& out, const Ref* hint = nullptr) const;
    bool AtOrBefore(double time, bool includeDeleted, Ref& out, const Ref* hint = nullptr) const;
    // The block at exactly `time`, deleted or not; `hint` as for the timed searches.
    bool Find(double time, Ref& out, const Ref* hint = nullptr) const;

    double Time(const Ref& r) const { return m_chunks[r.chunk].times[r.offset]; }
    std::uint16_t Status(const Ref& r) const { return m_chunks[r.chunk].status[r.offset]; }
    const double* Values(const Ref& r) const;
    double* MutableValues(const Ref& r);
    CDataId Origin(const Ref& r) const;

    void SetStatus(const Ref& r, std::uint16_t status);
    void SetOrigin(const Ref& r, const CDataId& origin);

    // Adds a block, or replaces the block at the same time. `values` holds `stride` doubles.
    // Returns its place; `inserted` tells whether a new block was added. `hint` as for the
    // timed searches: a block near the place (the one put last, in a run of adds).
    Ref Put(double time, std::uint16_t status, const double* values, const CDataId& origin,
            bool& inserted, const Ref* hint = nullptr);

    // Adds `count` blocks as Put one after the other would; a run of them at rising times after
    // the last block (the blocks of an item read from its file) is appended a chunk at a time.
    // `values` holds `stride` doubles per block; `origins` one per block, or null for none.
    void Append(std::size_t count, const double* times, const std::uint16_t* statuses,
                const double* values, const CDataId* origins);
    // As Append, for a run whose times are known to rise (the blocks of a chunk read from a
    // file and checked as they were read): when it starts after the last block, its times are
    // not compared again.
    void AppendRising(std::size_t count, const double* times, const std::uint16_t* statuses,
                      const double* values, const CDataId* origins);

    // Removes the block at `r`; the blocks after it move down by one.
    void Remove(const Ref& r);

    // Changes whenever an insertion may have moved existing blocks, so that a Ref kept from
    // before must be found again by its time.
    std::uint64_t Generation() const { return m_generation; }

private:
    // Memory for the arrays of the chunks a series opens at the end, which all have the same
    // sizes: taken from large slabs, and an array given back is kept for the next chunk, so that
    // reading a series of many chunks costs a few allocations instead of several per chunk.
    // Arrays of other sizes come from the heap.
    class ChunkMemory {
    public:
        ChunkMemory() = default;
        ChunkMemory(const ChunkMemory&) = delete;
        ChunkMemory& operator=(const ChunkMemory&) = delete;
        // Its slabs go back to the slabs kept for the next series.
        ~ChunkMemory();
        // Arrays of `bytes` are kept here from now on.
        void AddSize(std::size_t bytes);
        void* Take(std::size_t bytes);
        void Give(void* at, std::size_t bytes);
        // The arrays given back from now on are not kept: the memory goes next.
        void Close() { m_closing = true; }

    private:
        struct Size {
            std::size_t bytes;
            std::vector<void*> free;
        };
        Size* Find(std::size_t bytes);
        std::vector<Size> m_sizes;
        std::vector<std::unique_ptr<unsigned char[]>> m_slabs;
        unsigned char* m_at = nullptr;
        std::size_t m_left = 0;
        bool m_closing = false;
    };
    // The allocator of the chunks' arrays: from the series' ChunkMemory, which outlives them
    // (the series keeps it, and gives its chunks up first), or the heap for an array made
    // without one. A plain pointer, so that moving chunks about costs what moving vectors does.
    template <typename T> struct ChunkAllocator {
        using value_type = T;
        using propagate_on_container_copy_assignment = std::true_type;
        using propagate_on_container_move_assignment = std::true_type;
        using propagate_on_container_swap = std::true_type;
        ChunkMemory* memory = nullptr;

        ChunkAllocator() = default;
        explicit ChunkAllocator(ChunkMemory* m) : memory(m) {}
        template <typename U>
        ChunkAllocator(const ChunkAllocator<U>& other) : memory(other.memory) {}
        T* allocate(std::size_t n) {
            return static_cast<T*>(memory ? memory->Take(n * sizeof(T))
                                          : ::operator new(n * sizeof(T)));
        }
        // Elements of a plain type made room for are left as they are, so that growing an
        // array before a copy into it (AppendTo) writes its memory once.
        template <typename U> void construct(U* at) {
            if constexpr (std::is_trivially_default_constructible_v<U>)
                ::new (static_cast<void*>(at)) U;
            else
                ::new (static_cast<void*>(at)) U();
        }
        template <typename U, typename... A> void construct(U* at, A&&... args) {
            ::new (static_cast<void*>(at)) U(std::forward<A>(args)...);
        }
        void deallocate(T* at, std::size_t n) {
            if (memory)
                memory->Give(at, n * sizeof(T));
            else
                ::operator delete(at);
        }
        template <typename U> bool operator==(const ChunkAllocator<U>& other) const {
            return memory == other.memory;
        }
        template <typename U> bool operator!=(const ChunkAllocator<U>& other) const {
            return memory != other.memory;
        }
    };
    template <typename T> using Array = std::vector<T, ChunkAllocator<T>>;

    struct Chunk {
        Array<double> times;
        Array<std::uint16_t> status;
        Array<double> values;
        Array<CDataId> origins;
        Array<std::uint64_t> alive;
        std::uint32_t aliveCount = 0;

        Chunk() = default;
        explicit Chunk(ChunkMemory* memory)
            : times(ChunkAllocator<double>(memory)), status(ChunkAllocator<std::uint16_t>(memory)),
              values(ChunkAllocator<double>(memory)), origins(ChunkAllocator<CDataId>(memory)),
              alive(ChunkAllocator<std::uint64_t>(memory)) {}

        std::uint32_t Count() const { return static_cast<std::uint32_t>(times.size()); }
        void RebuildAlive();
    };

    static bool IsAliveStatus(std::uint16_t status) { return (status & 0x80) == 0; }

    // A gap position: before block `offset` of `chunk`; offset may equal the chunk's count.
    // Whether `hint` names a block of the series at `time`.
    bool HintIsAt(double time, const Ref* hint) const;
    // The lower (or, `upper`, the upper) bound of `time` where it is the hint's block or the
    // one after it within the hint's chunk; false where a search must tell.
    bool BoundNearHint(double time, const Ref* hint, bool upper, Ref& out) const;
    Ref LowerBound(double time, const Ref* hint = nullptr) const;
    Ref UpperBound(double time, const Ref* hint = nullptr) const;
    std::uint32_t ChunkFor(double time, const Ref* hint) const;
    bool NextFrom(Ref at, bool includeDeleted, Ref& out) const;   // at or after the position
    bool PrevBefore(Ref at, bool includeDeleted, Ref& out) const; // strictly before it

    bool FirstAliveIn(std::uint32_t chunk, std::uint32_t from, std::uint32_t& offset) const;
    bool LastAliveBefore(std::uint32_t chunk, std::uint32_t before, std::uint32_t& offset) const;

    void FenwickAdd(std::uint32_t chunk, long long delta);
    long long FenwickPrefix(std::uint32_t chunks) const; // alive blocks in chunks [0, chunks)
    std::uint32_t FenwickFindChunk(long long k) const;   // chunk holding the k-th alive block
    void FenwickRebuild();
    // Nodes from `from` (1-based) on hold their own chunk's count alone / are built again from
    // those counts; the nodes before it stay as they are.
    void FenwickUnbuildFrom(std::size_t from);
    void FenwickBuildFrom(std::size_t from);
    // Extends the tree by one node for a chunk just appended (empty) at the end.
    void FenwickAppendChunk();
    // Opens a new chunk at the end, whose first block will have time `firstTime`.
    void AppendChunk(double firstTime);

    Ref InsertAt(Ref at, double time, std::uint16_t status, const double* values,
                 const CDataId& origin);
    // Append; `rising`: the times rise, and the first comes after the last block.
    void AppendTimes(std::size_t count, const double* times, const std::uint16_t* statuses,
                     const double* values, const CDataId* origins, bool rising);

    std::size_t m_stride;
    bool m_withOrigins;
    // Before the chunks, so that it goes after them.
    std::unique_ptr<ChunkMemory> m_memory;
    std::vector<Chunk> m_chunks;
    std::vector<double> m_firstTimes;
    std::vector<long long> m_tree;
    std::size_t m_size = 0;
    std::size_t m_aliveTotal = 0;
    std::uint64_t m_generation = 0;
};
