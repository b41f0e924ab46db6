#pragma once

#include "host/FileAccess.h"
#include "toolkit/survey/SeriesReader.h"
#include "toolkit/tide/TidePrediction.h"
#include "toolkit/tide/TideRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavproc {

// Reduces soundings to a datum with the tide:
//   reduced = depth + draft + offset - water level at the sounding's time
// where depth is the sounding as recorded (below the transducer), draft the transducer's depth
// below the water surface, offset the sounder's own transducer offset (the DPT offset: an
// element "offset" of the depth item where it has one and it is positive, the distance from
// the transducer to the water line; a negative one, to the keel, is not applied), and the
// water level that of the tide record interpolated in time (TideRecord::LevelAt), or
// predicted. A sounding without a level (outside the record, across a gap longer than the
// limit) gets no reduced block and is counted; with a prediction to fill, it takes the
// predicted level instead and is counted as filled.
struct ReductionOptions {
    double maxGap = 0.0; // seconds; the record's usual interval times 1.5 when 0
    double draft = 0.0;
    const TideRecord* record = nullptr;        // the observed tide, or null
    const TidePrediction* predicted = nullptr; // the tide when record is null, else the filler
};

struct ReductionResult {
    std::vector<double> times, depths;
    std::vector<std::uint16_t> statuses; // a sounding's deleted mark carried over
    std::size_t outside = 0, gap = 0, filled = 0, keelOffsets = 0;
    std::size_t firstOutside = 0, firstGap = 0; // indices of the first sounding of each kind
    double maxGap = 0.0;                        // the limit used
};

class TideReduction {
public:
    static bool Reduce(const Series& depth, const ReductionOptions& options,
                       ReductionResult& result, std::string& error);
    // Writes the reduced soundings as the item pair `name` (a recorded and an edited item,
    // the edited one carrying the deleted marks), and `record` in the tide parameter block.
    // An item pair of that name made by an earlier reduction is emptied and written anew
    // (`replaced` tells): edits of it are lost. The file is committed.
    static bool Write(DAX::FileAccess& file, const std::string& name, const ReductionResult& r,
                      const std::string& record, bool& replaced, std::string& error);

    // The parameter block that records the last reduction.
    static constexpr int PARAMETER_BLOCK = 4;
};

} // namespace tavproc
