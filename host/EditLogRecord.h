#pragma once

#include "host/CDataId.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace DAX {

// One entry of a survey data file's edit log (docs/file-format.md, table edit_log): an edit, or
// the undo or redo of one.
struct EditLogRecord {
    // Where an edit stands on the undo history.
    enum State : int {
        DONE = 0,   // done: the next undo takes it back (its images are the undo's)
        UNDONE = 1, // undone: a redo applies it again (its images are the redo's)
        OFF = 2     // neither any more (too old, dropped by a later edit, or an undo or redo)
    };

    std::int64_t id = 0; // counts from 1 in the order the entries were written
    double when = 0.0;   // seconds since 1970-01-01 UTC
    std::string program; // the program that wrote the entry, with its version
    std::string user;    // the user name from the environment
    std::string action;  // "edit", "undo" or "redo"
    CDataId item;        // the edited item
    std::string itemName;
    std::string selection; // the selection as given ("range 12:30:00 12:40:00")
    std::string rules;     // the rules of a rule edit ("where hdop > 5"), one a line
    std::string resolved;  // the selection as resolved against the data (kinds, times, counts)
    std::string edit;      // the edit and its parameters ("move 1.5 -2")
    bool changed = false;  // whether the change notifications named a time window
    double changedFrom = 0.0, changedTo = 0.0;
    std::int64_t blocks = 0; // blocks whose status or values changed (added blocks included)
    std::int64_t target = 0; // an undo or redo: the entry of its edit; else 0
    int state = OFF;
};

// One block as it stands, or its absence: what an undo or redo puts back. `values` holds the
// item's slots.
struct BlockImage {
    CDataId item;
    double time = 0.0;
    bool present = false;
    std::uint16_t status = 0;
    std::vector<double> values;
    // In the edit log: a block its edit added (a gap fill's), whose undo leaves the recorded
    // item's copy marked as changed in its source and the edited item without it.
    bool added = false;
};

// The images of many blocks in one flat store, the values of all of them in one array: the
// change journal of a large edit and the images of its log entry, without a vector per block.
// Each image is a BlockImage; its `added` is the journal's JournalImage::added in a journal, and
// BlockImage::added in the edit log.
class BlockImageList {
public:
    struct Image {
        CDataId item;
        double time = 0.0;
        std::size_t first = 0;   // where its values begin in the list's values
        std::uint32_t count = 0; // its values: the item's slots where present, else none
        std::uint16_t status = 0;
        bool present = false;
        bool added = false;
    };

    std::size_t size() const { return m_images.size(); }
    bool empty() const { return m_images.empty(); }
    const Image& operator[](std::size_t i) const { return m_images[i]; }
    const double* Values(std::size_t i) const { return m_values.data() + m_images[i].first; }
    void Clear() {
        m_images.clear();
        m_values.clear();
    }
    void Reserve(std::size_t images, std::size_t values) {
        m_images.reserve(images);
        m_values.reserve(values);
    }
    // Adds an image; `values` (`count` doubles) are kept only where `present`.
    void Add(const CDataId& item, double time, bool present, bool added, std::uint16_t status,
             const double* values, std::size_t count) {
        Image image;
        image.item = item;
        image.time = time;
        image.first = m_values.size();
        image.present = present;
        image.added = added;
        if (present) {
            image.status = status;
            image.count = static_cast<std::uint32_t>(count);
            m_values.insert(m_values.end(), values, values + count);
        }
        m_images.push_back(image);
    }
    // Adds image `i` of `other`.
    void Add(const BlockImageList& other, std::size_t i) {
        const Image& o = other[i];
        Add(o.item, o.time, o.present, o.added, o.status, other.Values(i), o.count);
    }
    void Add(const BlockImage& image) {
        Add(image.item, image.time, image.present, image.added, image.status, image.values.data(),
            image.values.size());
    }
    // Makes the last image present with `status` and `values`.
    void CompleteLast(std::uint16_t status, const double* values, std::size_t count) {
        Image& image = m_images.back();
        m_values.resize(image.first);
        image.present = true;
        image.status = status;
        image.count = static_cast<std::uint32_t>(count);
        m_values.insert(m_values.end(), values, values + count);
    }
    void RemoveLast() {
        m_values.resize(m_images.back().first);
        m_images.pop_back();
    }
    void SetAdded(std::size_t i, bool added) { m_images[i].added = added; }
    // Rewrites image `to` as the image given, its values placed right after those of the image
    // before it: the way to filter a list in place, front to back, the images before `to` kept
    // and the one at `to` or a later one replaced. The values given (which may be the replaced
    // image's own) are no more than that image holds.
    void Rewrite(std::size_t to, const CDataId& item, double time, bool present, bool added,
                 std::uint16_t status, const double* values, std::size_t count) {
        const std::size_t first = to == 0 ? 0 : m_images[to - 1].first + m_images[to - 1].count;
        if (!present)
            count = 0;
        if (count > 0 && values != m_values.data() + first)
            std::memmove(m_values.data() + first, values, count * sizeof(double));
        Image& image = m_images[to];
        image.item = item;
        image.time = time;
        image.first = first;
        image.count = static_cast<std::uint32_t>(count);
        image.status = present ? status : 0;
        image.present = present;
        image.added = added;
    }
    // Keeps the first `count` images.
    void Truncate(std::size_t count) {
        m_images.resize(count);
        m_values.resize(count == 0 ? 0 : m_images.back().first + m_images.back().count);
    }
    // Image `i` as a BlockImage (its vector of values reused).
    void Get(std::size_t i, BlockImage& image) const {
        const Image& o = m_images[i];
        image.item = o.item;
        image.time = o.time;
        image.present = o.present;
        image.added = o.added;
        image.status = o.status;
        image.values.assign(Values(i), Values(i) + o.count);
    }
    // Whether image `i` holds what `image` holds, bit for bit (its `added` aside).
    bool Same(std::size_t i, const BlockImage& image) const {
        const Image& o = m_images[i];
        return o.present == image.present &&
               (!o.present || (o.status == image.status && o.count == image.values.size() &&
                               (o.count == 0 || std::memcmp(Values(i), image.values.data(),
                                                            o.count * sizeof(double)) == 0)));
    }

private:
    std::vector<Image> m_images;
    std::vector<double> m_values;
};

// What the change journal (FileAccess::StartJournal) found of one block: the block as it was
// before its first change since the journal started, or, for a block the journal saw added,
// the block as it was added (`added`).
struct JournalImage {
    BlockImage before;
    bool added = false;
};

} // namespace DAX
