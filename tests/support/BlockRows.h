#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace tavtest {

// The blocks of a survey data file read with plain SQLite, apart from the store, the way
// another program reads them (docs/file-format.md): decoded from table chunks, or taken from
// table blocks of a file of version 1 or 2.
struct BlockRow {
    std::int64_t item = 0;
    double time = 0.0;
    std::int64_t status = 0;
    std::int64_t originKind = 0; // 0: none
    std::int64_t originNumber = 0;
    std::string data; // the values as the file holds them: little-endian doubles

    friend bool operator==(const BlockRow& a, const BlockRow& b) {
        return a.item == b.item && a.time == b.time && a.status == b.status &&
               a.originKind == b.originKind && a.originNumber == b.originNumber && a.data == b.data;
    }
    friend bool operator!=(const BlockRow& a, const BlockRow& b) { return !(a == b); }
};

// The little-endian bytes of doubles, as a block row keeps its values.
std::string DoubleBytes(const std::vector<double>& values);
// Every block of the file of `db` in (item, time) order. False with `error` where a chunk's
// columns disagree or SQLite fails.
bool ReadBlockRows(sqlite3* db, std::vector<BlockRow>& rows, std::string& error);
// Gives the connection a temporary table `blocks` with the columns of table blocks of version 2
// (item, time, status, origin_kind, origin_number, data) holding every block of the file, so that
// SQL written for one row per block reads a file of version 3 as it reads an older one. A file
// with table blocks keeps it. Nothing is written to the file.
bool ShowBlocksAsRows(sqlite3* db, std::string& error);
// Makes `rows` the file's blocks (table chunks), `chunk` blocks of an item to a chunk, in one
// transaction.
bool WriteBlockRows(sqlite3* db, const std::vector<BlockRow>& rows, std::size_t chunk,
                    std::string& error);

} // namespace tavtest
