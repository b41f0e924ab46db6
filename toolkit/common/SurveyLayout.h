#pragma once

#include "host/CDataId.h"
#include "host/FileAccess.h"

#include <optional>
#include <string>
#include <vector>

namespace tavproc {

class MapProjection;

// How the tool lays out a survey data file. Every imported quantity n (1, 2, ...) is a pair of
// items: the device item Device(n) holds the values as recorded (for a track read as latitude
// and longitude: latitude, longitude and the receiver's quality, FixQuality), and the computation
// item Computation(n), whose linked device is Device(n), holds the values that edits work on (for
// the position: X and Y in metres). Edits go to the computation items; gap filling needs that
// pairing to add blocks. Parameter block 2 holds the projection record, parameter block 3 the
// import record, parameter block 5 the item properties record ("angles=3,5": the quantities
// whose values are angles in degrees); block 4 is the tide reduction's.
class SurveyLayout {
public:
    static constexpr int IMPORT_BLOCK = 3;
    static constexpr int PROPERTIES_BLOCK = 5;
    // The status bit the tool sets on every block a gap fill added, in the edited item and in
    // its recorded item. One of the low six bits, which the library never sets and which the
    // undo of a fill keeps when it marks the recorded copies 0x800 (withdrawn): a recorded
    // block with both bits is a fill that was taken back.
    static constexpr unsigned short STATUS_FILLED = 0x20;

    static CDataId Recorded(int n) { return CDataId::Device(n); }
    static CDataId Edited(int n) { return CDataId::Computation(n); }

    // The computation items of the file in number order.
    static std::vector<CDataId> EditedItems(const DAX::FileAccess& file);
    // The first computation item with a position; invalid when there is none.
    static CDataId PositionItem(const DAX::FileAccess& file);
    // An item by name ("position", "water level"), by number ("2" is computation 2) or as
    // "device:N" / "computation:N" / "source:N". A name finds an edited item before a recorded one.
    // Invalid, with `error` saying why (naming the file as `path`), when nothing matches, or when
    // the name is ambiguous: two edited items, or no edited but two other items, of that name; the
    // message then lists them by number.
    static CDataId FindItem(const DAX::FileAccess& file, const std::string& name,
                            const std::string& path, std::string& error);
    // The name as a user gives it to FindItem to find exactly this item: its number for a
    // computation ("2"), else "device:N" / "source:N".
    static std::string Reference(const CDataId& id);
    // "computation 1" / "device 2".
    static std::string Describe(const CDataId& id);
    // True when the values of `item` (its value element) are angles in degrees, edited and drawn
    // round the circle. A file with an item properties record says so for each quantity there;
    // a file made before that record existed falls back on the name (IsAngleName).
    static bool IsAngle(const DAX::FileAccess& file, const CDataId& item);
    // The name rule: a name with one of the words course, heading, cog or hdg (words split at
    // anything but letters and digits, any case), as "course", "Heading", "gyro_hdg".
    static bool IsAngleName(const std::string& name);
    // The item properties record of the quantities `angles` (their numbers n), "angles=3,5";
    // "angles=" when there are none.
    static std::string PropertiesRecord(const std::vector<int>& angles);
    // The names of the edited items, "'position', 'speed', 'course'", for a message that lists
    // what a file holds.
    static std::string ItemList(const DAX::FileAccess& file);
    // "no item 'NAME' in PATH (its items: 'position', 'speed', 'course')".
    static std::string NoItem(const DAX::FileAccess& file, const std::string& name,
                              const std::string& path);
    // The projection recorded in the file, if any.
    static std::optional<MapProjection> Projection(const DAX::FileAccess& file);
};

} // namespace tavproc
