#pragma once

#include "host/CAttributeMap.h"
#include "host/CDataBlock.h"
#include "host/CString.h"
#include "host/HostExport.h"
#include "host/ItemSchema.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The records of one tide-station file: one record a line, a time and a height (see
// docs/tide-station-files.md), held in memory in time order. Records are read as CDataBlocks of
// one element, the height (element 0, the value element); they have no deleted mark.
//
// Every change is written to the file at once, as a whole new file written beside it and renamed
// over it, so that a crash leaves either the old file or the new one. Lines other than the
// changed heights (comments, the time texts, the separators) are written back as they were read.
//
// Got from TsdsManager, which shares one source per path and deletes it.
class TAVHOST_API TideStationDataSource {
public:
    // Search modes of GetDataBlock and GetDataTime; the values of the survey data searches.
    enum SearchMode : int {
        SEARCH_FIRST = 2,        // the first record
        SEARCH_NEXT = 4,         // the record after a time (the given block's, for GetDataBlock)
        SEARCH_PREVIOUS = 5,     // the record before a time (the given block's, for GetDataBlock)
        SEARCH_AT_OR_AFTER = 6,  // the record at the time, else the first one after it
        SEARCH_AFTER = 7,        // the first record strictly after the time
        SEARCH_BEFORE = 9,       // the last record strictly before the time
        SEARCH_AT_OR_BEFORE = 12 // the last record at or before the time
    };

    TideStationDataSource(const TideStationDataSource&) = delete;
    TideStationDataSource& operator=(const TideStationDataSource&) = delete;
    virtual ~TideStationDataSource();

    // Reads the file at `path`. Null when it cannot be read or is not a tide-station file;
    // `error` then names the file and the reason, with the line number of a malformed line.
    static std::unique_ptr<TideStationDataSource> Load(const CString& path, CString& error);

    // --- the operations the library calls ---

    // Makes the records current before a walk: reads the file again when it has changed on disk
    // since it was last read or written. False (the records kept as they were) when it can no
    // longer be read.
    virtual bool PrepareSource();
    // Finds a record by `mode`. Modes 4 and 5 look from the time stamp of `block`, the others
    // from `time`. On success `block` holds the record and `time` its time stamp; otherwise
    // neither changes.
    virtual bool GetDataBlock(int mode, double& time, CDataBlock& block);
    // As GetDataBlock, giving back only the time and the record's index; modes 4 and 5 look from
    // `time`.
    virtual bool GetDataTime(int mode, double& time, long& index);

    // Applies `map` to the record at exactly the block's time and writes the file. Understood:
    // ATTR_VALUESHIFT adds to the height (ATTR_ELTINDEX, when given, must be 0, and
    // "array_index" 65535 or 0); "SetDeleteFlag" 0 is accepted and changes nothing, 1 fails, as
    // a record cannot be marked deleted. Position shifts and other names are ignored, as the
    // survey data files do for items without those elements. False, with nothing changed in
    // memory or on disk, when there is no such record, the map cannot be applied, the new height
    // is not finite or the file cannot be written.
    bool UpdateDataBlock(CDataBlock block, const CAttributeMap& map);

    // Whether UpdateDataBlock(block, map) would leave the record's height finite: false when
    // the map's shift is not a finite number or adding it would overflow; true otherwise, also
    // where the update would fail for another reason. Writes nothing.
    bool UpdateKeepsFinite(const CDataBlock& block, const CAttributeMap& map) const;

    // Writes the height of the record at exactly the block's time back as the block holds it
    // (element 0) and writes the file: the way an undo puts a record back exactly as it was.
    // Where that height is the one the file held when it was read, its text as read is written
    // back too. False, with nothing changed, when there is no such record, the block holds not
    // exactly one finite value, or the file cannot be written.
    bool RestoreDataBlock(const CDataBlock& block);

    // --- host API ---

    const CString& GetPath() const { return m_path; }
    std::size_t GetRecordCount() const { return m_records.size(); }
    // The time stamp and height of record `index` (time order); false past the end.
    bool GetRecord(std::size_t index, double& time, double& height) const;
    // The element layout of the blocks: one element "height".
    static const ItemSchema& GetSchema();

private:
    struct Record {
        double time;
        double height;
        std::size_t line; // index into m_lines
    };
    // One line of the file as read: a record line is `head` + height text + `tail`; any other
    // line is kept whole in `head`.
    struct Line {
        std::string head;
        std::string height;
        std::string tail;
        std::string read; // the height text as last read from the file
    };
    enum PlanResult { PLAN_APPLY, PLAN_UNCHANGED, PLAN_REFUSED, PLAN_NOT_FINITE };
    // What identifies one version of the file on disk.
    struct Stamp {
        std::int64_t modified = 0;
        std::uintmax_t size = 0;
        bool operator==(const Stamp& o) const { return modified == o.modified && size == o.size; }
    };

    explicit TideStationDataSource(const CString& path);
    // Reads the file into `records` and `lines`; false with `error` set on failure.
    bool Read(std::vector<Record>& records, std::vector<Line>& lines, CString& error) const;
    // Writes `lines` to a new file beside the file and renames it over the file.
    bool Write(const std::vector<Line>& lines) const;
    bool GetStamp(Stamp& stamp) const;
    // Index of the record found by `mode` from `time`, or -1.
    long Find(int mode, double time) const;
    // Index of the record at exactly `time`, or -1.
    long FindExact(double time) const;
    // What UpdateDataBlock would make of `record`'s height under `map`: PLAN_UNCHANGED when the
    // map shifts nothing, PLAN_REFUSED for what a record cannot take, PLAN_NOT_FINITE for a
    // shift that is not finite or a sum that overflows.
    static PlanResult PlanUpdate(const Record& record, const CAttributeMap& map, double& height);
    // Replaces the record's height text by `text` and writes the file; the record keeps its
    // height when the file cannot be written.
    bool WriteHeight(Record& record, double height, std::string text);
    void FillBlock(std::size_t index, CDataBlock& block) const;

    CString m_path;
    std::vector<Record> m_records;
    std::vector<Line> m_lines;
    Stamp m_stamp;
};
