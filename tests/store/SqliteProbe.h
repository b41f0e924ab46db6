#pragma once

#include "support/BlockRows.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavtest::store {

// Reads and changes survey data files with plain SQLite, apart from the store: the way another
// program sees them.
class SqliteProbe {
public:
    // One block of the file; a block without an origin has kind 0.
    using BlockRow = tavtest::BlockRow;

    // Every block of the file in (item, time) order, decoded from its chunks (or read from
    // table blocks of a file of version 1 or 2); none where the file cannot be read so.
    static std::vector<BlockRow> ReadBlocks(const std::string& path);
    // Makes `rows` the blocks of the file, `chunk` blocks to a chunk.
    static bool WriteBlocks(const std::string& path, const std::vector<BlockRow>& rows,
                            std::size_t chunk = 64);
    // The result of PRAGMA integrity_check: "ok" for a sound file, else its findings or the
    // reason the file could not be read.
    static std::string IntegrityCheck(const std::string& path);
    // The first column of the first row of `sql`, as text; "error: ..." when it fails.
    // `create`: makes the file when it does not exist.
    static std::string Query(const std::string& path, const std::string& sql, bool create = false);
    // As Query, with the file's blocks seen as the rows of a table `blocks` (ShowBlocksAsRows).
    static std::string QueryBlocks(const std::string& path, const std::string& sql);

    static std::string ReadBytes(const std::string& path);
    static void WriteBytes(const std::string& path, const std::string& bytes);
};

} // namespace tavtest::store
