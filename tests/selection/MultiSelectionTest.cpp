// The multi selection over scripted children that record what is asked of them.
#include "selection/MultiSelection.h"
#include "host/CAttributeMap.h"
#include "host/CDataBlock.h"
#include "processor/TavDataProcessor.h"
#include "support/RecordingProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using TavProc::MultiSelection;
using TavProc::TavDataSelection;

// What the scripted children of one test were asked, and which were deleted, in order.
struct Journal {
    std::vector<std::string> calls;
    std::vector<std::string> deleted;
};

// A child's name, type code and block times; its neighbours and whether its Update succeeds.
struct Script {
    Script(std::string n, TavDataSelection::TYPE t, std::vector<double> ts)
        : name(std::move(n)), type(t), times(std::move(ts)) {}
    Script& Neighbours(std::vector<Point> b, std::vector<Point> a) {
        before = std::move(b);
        after = std::move(a);
        return *this;
    }
    Script& FailingUpdate() {
        updates = false;
        return *this;
    }

    std::string name;
    TavDataSelection::TYPE type;
    std::vector<double> times;
    std::vector<Point> before;
    std::vector<Point> after;
    bool updates = true;
};

// A child that yields blocks at a fixed list of times, named by its script. Its description
// (file name "<name>.survey", data id, element indices) tells the children apart.
class ScriptedSelection : public TavDataSelection {
public:
    ScriptedSelection(Script script, Journal& journal)
        : m_script(std::move(script)), m_journal(journal) {
        m_fileName = CString(m_script.name + ".survey");
        m_dataId = CDataId::Device(static_cast<int>(m_script.name[0]));
        m_dataX = static_cast<unsigned short>(m_script.name[0]);
        m_dataY = static_cast<unsigned short>(m_script.name[0] + 100);
    }
    ~ScriptedSelection() override { m_journal.deleted.push_back(m_script.name); }

    using TavDataSelection::GetNext;
    bool GetFirst(unsigned short& status) override { return GetFirst(m_current, status, false); }
    bool GetNext(unsigned short& status) override { return GetNext(m_current, status, false); }
    bool GetFirst(CDataBlock& block, unsigned short& status, bool) override {
        Log("first");
        m_index = 0;
        return Give(block, status);
    }
    bool GetNext(CDataBlock& block, unsigned short& status, bool) override {
        Log("next");
        ++m_index;
        return Give(block, status);
    }
    bool GetFirst(Point& point, unsigned short& status, bool flag) override {
        CDataBlock block;
        bool ok = GetFirst(block, status, flag);
        point = Point(block.m_time, 0.0);
        return ok;
    }
    bool GetNext(Point& point, unsigned short& status, bool flag) override {
        CDataBlock block;
        bool ok = GetNext(block, status, flag);
        point = Point(block.m_time, 0.0);
        return ok;
    }
    bool GetBefore(int, std::vector<Point>& points) override {
        Log("before");
        points = m_script.before;
        return !points.empty();
    }
    bool GetAfter(int, std::vector<Point>& points) override {
        Log("after");
        points = m_script.after;
        return !points.empty();
    }
    bool Update(const CAttributeMap&) override {
        Log("update");
        StoreNotifyList();
        return m_script.updates;
    }
    bool IsSelected(const Point& point) override {
        return !m_script.times.empty() && point.x >= m_script.times.front() &&
               point.x <= m_script.times.back();
    }
    TavDataSelection* MakeCopy() const override {
        return new ScriptedSelection(m_script, m_journal);
    }
    TYPE GetType() override { return m_script.type; }

private:
    void Log(const char* what) { m_journal.calls.push_back(m_script.name + "." + what); }
    bool Give(CDataBlock& block, unsigned short& status) {
        if (m_index >= m_script.times.size())
            return false;
        block = CDataBlock();
        block.m_time = m_script.times[m_index];
        status = 0;
        return true;
    }

    Script m_script;
    Journal& m_journal;
    std::size_t m_index = 0;
};

class MultiSelectionTest : public ::testing::Test {
protected:
    // Appends a child made from `script`.
    void Add(Script script) {
        ASSERT_TRUE(m_multi->AddSelection(new ScriptedSelection(std::move(script), m_journal)));
    }
    // The times a walk of `selection` visits (the block form, or the point form's x), and the
    // type it gave at each.
    struct Walk {
        std::vector<double> times;
        std::vector<int> types;
    };
    template <typename Item> static Walk WalkOf(TavDataSelection& selection) {
        Walk walk;
        Item item;
        unsigned short status = 0;
        for (bool ok = selection.GetFirst(item, status, false); ok;
             ok = selection.GetNext(item, status, false)) {
            walk.times.push_back(TimeOf(item));
            walk.types.push_back(selection.GetType());
        }
        return walk;
    }
    static double TimeOf(const CDataBlock& block) { return block.m_time; }
    static double TimeOf(const Point& point) { return point.x; }
    static Walk BlockWalk(TavDataSelection& selection) { return WalkOf<CDataBlock>(selection); }
    static Walk PointWalk(TavDataSelection& selection) { return WalkOf<Point>(selection); }

    // Declared first: the children write to it when the multi selection deletes them.
    Journal m_journal;
    std::unique_ptr<MultiSelection> m_multi = std::make_unique<MultiSelection>();
};

TEST_F(MultiSelectionTest, WalksTheChildrenInOrderAndAnswersThroughTheCurrentOne) {
    Add(Script("a", TavDataSelection::POINT, {1, 2}));
    Add(Script("b", TavDataSelection::AREA, {3}));
    Add(Script("c", TavDataSelection::TIMERANGE, {4, 5}));

    for (auto walkOf : {&BlockWalk, &PointWalk}) {
        Walk walk = walkOf(*m_multi);
        EXPECT_EQ(walk.times, (std::vector<double>{1, 2, 3, 4, 5}));
        EXPECT_EQ(walk.types, (std::vector<int>{3, 3, 5, 2, 2}));
        EXPECT_EQ(m_multi->GetType(), TavDataSelection::MULTI);
    }

    // The common form walks the own current block.
    unsigned short status = 0;
    int steps = 0;
    for (bool ok = m_multi->GetFirst(status); ok; ok = m_multi->GetNext(status))
        ++steps;
    EXPECT_EQ(steps, 5);

    // During a walk the description is the current child's; the array index stays the own.
    CDataBlock block;
    ASSERT_TRUE(m_multi->GetFirst(block, status, false));
    ASSERT_TRUE(m_multi->GetNext(block, status, false));
    ASSERT_TRUE(m_multi->GetNext(block, status, false));
    EXPECT_EQ(m_multi->GetFileName(), "b.survey");
    EXPECT_EQ(m_multi->GetDataId(), CDataId::Device('b'));
    EXPECT_EQ(m_multi->GetDataX(), 'b');
    EXPECT_EQ(m_multi->GetDataY(), 'b' + 100);
    EXPECT_EQ(m_multi->GetArrayIndex(), TavDataSelection::NO_ARRAY_INDEX);
}

TEST_F(MultiSelectionTest, ChildWithNothingToVisitEndsTheWalk) {
    Add(Script("a", TavDataSelection::POINT, {}));
    Add(Script("b", TavDataSelection::AREA, {3}));
    CDataBlock block;
    unsigned short status = 0;
    EXPECT_FALSE(m_multi->GetFirst(block, status, false));
    EXPECT_EQ(m_multi->GetType(), TavDataSelection::POINT);

    // An empty child in the middle: the walk stops on it and the children after it are not
    // asked.
    m_multi = std::make_unique<MultiSelection>();
    Add(Script("a", TavDataSelection::POINT, {1}));
    Add(Script("b", TavDataSelection::AREA, {}));
    Add(Script("c", TavDataSelection::TIMERANGE, {4}));
    m_journal.calls.clear();
    EXPECT_EQ(BlockWalk(*m_multi).times, (std::vector<double>{1}));
    EXPECT_EQ(m_multi->GetType(), TavDataSelection::AREA);
    EXPECT_EQ(m_journal.calls, (std::vector<std::string>{"a.first", "a.next", "b.first"}));
}

TEST_F(MultiSelectionTest, NextStepWithoutACurrentChildAsksNoChild) {
    Add(Script("a", TavDataSelection::POINT, {1}));
    Add(Script("b", TavDataSelection::AREA, {2}));
    CDataBlock block;
    Point point;
    unsigned short status = 0;

    // Before the first step.
    EXPECT_FALSE(m_multi->GetNext(block, status, false));
    EXPECT_FALSE(m_multi->GetNext(point, status, false));
    EXPECT_TRUE(m_journal.calls.empty());

    // After the walk ran off the end of the list.
    BlockWalk(*m_multi);
    m_journal.calls.clear();
    EXPECT_FALSE(m_multi->GetNext(block, status, false));
    EXPECT_FALSE(m_multi->GetNext(point, status, false));
    EXPECT_FALSE(m_multi->GetNext(status));
    EXPECT_TRUE(m_journal.calls.empty());
    EXPECT_EQ(m_multi->GetType(), TavDataSelection::MULTI);
}

TEST_F(MultiSelectionTest, WithoutChildrenGivesItsOwnEmptyAnswers) {
    CDataBlock block;
    Point point;
    unsigned short status = 0;
    std::vector<Point> points;
    EXPECT_FALSE(m_multi->GetFirst(block, status, false));
    EXPECT_FALSE(m_multi->GetFirst(point, status, false));
    EXPECT_FALSE(m_multi->GetNext(block, status, false));
    EXPECT_FALSE(m_multi->GetBefore(2, points));
    EXPECT_FALSE(m_multi->GetAfter(2, points));
    EXPECT_TRUE(m_multi->Update(CAttributeMap()));
    EXPECT_FALSE(m_multi->IsSelected(Point(1, 1, 1)));
    EXPECT_EQ(m_multi->GetType(), TavDataSelection::MULTI);
    EXPECT_EQ(m_multi->GetFileName(), "");
    EXPECT_EQ(m_multi->GetDataId(), CDataId());
    EXPECT_EQ(m_multi->GetDataX(), 0);
    EXPECT_EQ(m_multi->GetDataY(), 0);
    EXPECT_EQ(m_multi->GetFileAccess(), nullptr);
    EXPECT_FALSE(m_multi->AddSelection(nullptr));
}

TEST_F(MultiSelectionTest, NeighboursComeFromTheCurrentChildOrElseTheFirst) {
    Add(Script("a", TavDataSelection::POINT, {1})
            .Neighbours({Point(0, 0, 0)}, {Point(1.5, 0, 1.5)}));
    Add(Script("b", TavDataSelection::AREA, {3})
            .Neighbours({Point(2.5, 0, 2.5)}, {Point(4, 0, 4)}));
    std::vector<Point> points;

    // Before the first step: the first child's, which becomes the current child.
    ASSERT_TRUE(m_multi->GetBefore(1, points));
    EXPECT_EQ(points.front().z, 0);
    EXPECT_EQ(m_multi->GetType(), TavDataSelection::POINT);

    // During the walk: the child being visited.
    CDataBlock block;
    unsigned short status = 0;
    ASSERT_TRUE(m_multi->GetFirst(block, status, false));
    ASSERT_TRUE(m_multi->GetNext(block, status, false));
    ASSERT_TRUE(m_multi->GetAfter(1, points));
    EXPECT_EQ(points.front().z, 4);

    // After the walk: the first child's again, and it stays current.
    EXPECT_FALSE(m_multi->GetNext(block, status, false));
    ASSERT_TRUE(m_multi->GetAfter(1, points));
    EXPECT_EQ(points.front().z, 1.5);
    EXPECT_EQ(m_multi->GetType(), TavDataSelection::POINT);

    // A new child makes the current child none again.
    Add(Script("c", TavDataSelection::TIMERANGE, {5}));
    EXPECT_EQ(m_multi->GetType(), TavDataSelection::MULTI);
}

TEST_F(MultiSelectionTest, OwnsItsChildrenAndCopiesThemDeeply) {
    Add(Script("a", TavDataSelection::POINT, {1}));
    Add(Script("b", TavDataSelection::AREA, {2}));
    Add(Script("c", TavDataSelection::TIMERANGE, {3}));
    // The copy is made while "b" is current, so it takes b's description as its own.
    CDataBlock block;
    unsigned short status = 0;
    ASSERT_TRUE(m_multi->GetFirst(block, status, false));
    ASSERT_TRUE(m_multi->GetNext(block, status, false));

    std::unique_ptr<TavDataSelection> copy(m_multi->MakeCopy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetType(), TavDataSelection::MULTI);
    EXPECT_EQ(copy->GetFileName(), "b.survey");
    EXPECT_EQ(copy->GetDataX(), 'b');
    EXPECT_EQ(copy->GetFileAccess(), nullptr);
    EXPECT_EQ(BlockWalk(*copy).types, (std::vector<int>{3, 5, 2}));

    // Deleting the copy deletes its own three children, last first; the originals still walk.
    copy.reset();
    EXPECT_EQ(m_journal.deleted, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(BlockWalk(*m_multi).times, (std::vector<double>{1, 2, 3}));

    // Assignment replaces the children with copies; assigning to itself keeps them.
    MultiSelection other;
    other.AddSelection(new ScriptedSelection(Script("z", TavDataSelection::POINT, {9}), m_journal));
    m_journal.deleted.clear();
    other = *m_multi;
    EXPECT_EQ(m_journal.deleted, (std::vector<std::string>{"z"}));
    EXPECT_EQ(BlockWalk(other).times, (std::vector<double>{1, 2, 3}));
    other = *&other;
    EXPECT_EQ(BlockWalk(other).times, (std::vector<double>{1, 2, 3}));

    m_journal.deleted.clear();
    m_multi.reset();
    EXPECT_EQ(m_journal.deleted, (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(MultiSelectionTest, UpdatesEveryChildWhicheverFails) {
    Add(Script("a", TavDataSelection::POINT, {1}));
    Add(Script("b", TavDataSelection::AREA, {2}).FailingUpdate());
    Add(Script("c", TavDataSelection::TIMERANGE, {3}));
    tavtest::RecordingProcessor processor;
    m_multi->SetProcessor(&processor);

    EXPECT_FALSE(m_multi->Update(CAttributeMap()));
    EXPECT_EQ(m_journal.calls, (std::vector<std::string>{"a.update", "b.update", "c.update"}));
    // One record per child, each from the child that the processor link reached.
    const auto& records = processor.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].fileName, "a.survey");
    EXPECT_EQ(records[1].fileName, "b.survey");
    EXPECT_EQ(records[2].fileName, "c.survey");
}

TEST_F(MultiSelectionTest, SelectsAPointThatAnyChildSelects) {
    Add(Script("a", TavDataSelection::POINT, {1, 2}));
    Add(Script("b", TavDataSelection::AREA, {5, 6}));
    EXPECT_TRUE(m_multi->IsSelected(Point(5.5, 0)));
    EXPECT_TRUE(m_multi->IsSelected(Point(1, 0)));
    EXPECT_FALSE(m_multi->IsSelected(Point(3, 0)));
}

} // namespace
