#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavtest::store {

// Reads and changes survey data files with plain SQLite, apart from the store: the way another
// program sees them.
class SqliteProbe {
public:
    // One row of table blocks; a NULL origin reads as kind 0.
    struct BlockRow {
        std::int64_t item;
        double time;
        std::int64_t status;
        std::int64_t originKind;
        std::int64_t originNumber;
        std::string data;

        friend bool operator==(const BlockRow& a, const BlockRow& b) {
            return a.item == b.item && a.time == b.time && a.status == b.status &&
                   a.originKind == b.originKind && a.originNumber == b.originNumber &&
                   a.data == b.data;
        }
    };

    // Every block of the file in (item, time) order.
    static std::vector<BlockRow> ReadBlocks(const std::string& path);
    // The result of PRAGMA integrity_check: "ok" for a sound file, else its findings or the
    // reason the file could not be read.
    static std::string IntegrityCheck(const std::string& path);
    // The first column of the first row of `sql`, as text; "error: ..." when it fails.
    // `create`: makes the file when it does not exist.
    static std::string Query(const std::string& path, const std::string& sql, bool create = false);

    static std::string ReadBytes(const std::string& path);
    static void WriteBytes(const std::string& path, const std::string& bytes);
};

} // namespace tavtest::store
