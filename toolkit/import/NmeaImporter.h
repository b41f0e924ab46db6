#pragma once

#include "toolkit/import/Importer.h"

namespace tavproc {

// Reads NMEA 0183 logs: GGA, RMC and GLL positions, VTG and RMC speed and course, GGA altitude,
// DPT depth, ZDA and RMC dates. Sentences of one epoch (the same time of day, or sentences
// without a time following a timed one) are merged into one record; the first valid position
// of an epoch is kept. Checksums are checked where present. Lines may start with a logger time
// stamp. Other talkers, other sentences, comments and binary content are skipped.
//
// Times: a sentence's own time of day where it has one, else the logger time stamp moved by
// the latest difference between receiver and logger clocks, else the time of the epoch it
// belongs to. The date of a time of day is, in this order: the sentence's own (RMC, ZDA); the
// day nearest to the latest dated time (so that the day rolls over at midnight), the first
// date of the log serving for the sentences before it; the day nearest to the logger time;
// the date given in the options; else 1970-01-01.
class NmeaImporter : public Importer {
public:
    using Importer::Importer;

    const char* FormatName() const override { return "NMEA 0183"; }
    bool Read(LineReader& reader, ImportData& data, std::string& error) override;
};

} // namespace tavproc
