/*
 * Checks how the creator turns a type code and a fixed list of arguments into a selection. A code
 * it does not know gives null, a known one gives a new selection that the caller owns. The
 * arguments a kind has no use for are dropped without an error, and the file is not opened while
 * the selection is made.
 */
#include "TavProcessors.h"

#include <gtest/gtest.h>

#include <memory>

using TavProc::TavDataSelection;

namespace {

TEST(TavDataSelectionCreatorTest, UnknownCodesMakeNothing) {
    TavProc::TavDataSelectionCreator creator;
    // Null is the only sign of an unknown code, so callers have to test for it before use.
    for (int type : {-1, 0, 9, 100})
        EXPECT_EQ(creator.MakeSelection(type, "f", CDataId::Device(1), 1, 2, 3), nullptr) << type;
}

// Each kind takes only the indices it uses; the others keep their initial values. Kinds join
// the table as they are built.
TEST(TavDataSelectionCreatorTest, KindsTakeTheirOwnArguments) {
    struct Case {
        int type;
        unsigned short dataX;
        unsigned short dataY;
        unsigned short arrayIndex;
    };
    // MakeSelection gets 1, 2 and 3 as indices, so a 0 in the first column or NO_ARRAY_INDEX in
    // the last shows that the argument was dropped. Of these kinds, TIMERANGE alone keeps the 3.
    const Case cases[] = {
        {TavDataSelection::TIME, 0, 2, TavDataSelection::NO_ARRAY_INDEX},
        {TavDataSelection::TIMERANGE, 0, 2, 3},
        {TavDataSelection::FILLGAPTIME, 0, 2, TavDataSelection::NO_ARRAY_INDEX},
        {TavDataSelection::POINT, 1, 2, TavDataSelection::NO_ARRAY_INDEX},
        {TavDataSelection::POINTRANGE, 1, 2, TavDataSelection::NO_ARRAY_INDEX},
        {TavDataSelection::AREA, 1, 2, TavDataSelection::NO_ARRAY_INDEX},
        {TavDataSelection::TIDETIMERANGE, 0, 2, TavDataSelection::NO_ARRAY_INDEX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<TavDataSelection> s(TavProc::TavDataSelectionCreator().MakeSelection(
            c.type, "line.survey", CDataId::Device(4), 1, 2, 3));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetType(), c.type);
        EXPECT_EQ(s->GetFileName(), CString("line.survey"));
        EXPECT_EQ(s->GetDataId(), CDataId::Device(4));
        EXPECT_EQ(s->GetDataX(), c.dataX);
        EXPECT_EQ(s->GetDataY(), c.dataY);
        EXPECT_EQ(s->GetArrayIndex(), c.arrayIndex);
        // The file name is merely stored; opening waits until the selection is used.
        EXPECT_EQ(s->GetFileAccess(), nullptr);
        EXPECT_EQ(s->GetAuxiliaryData(), -1);
        // Bounds and window start at zero and are left for the caller to set.
        for (double v : {s->GetXmin(), s->GetXmax(), s->GetYmin(), s->GetYmax(), s->GetMinTime(),
                         s->GetMaxTime(), s->GetNotifyMinTime(), s->GetNotifyMaxTime()})
            EXPECT_EQ(v, 0.0);
    }
}

// The multi selection takes none of the arguments: it comes back empty, with its own values.
TEST(TavDataSelectionCreatorTest, MultiIgnoresItsArguments) {
    std::unique_ptr<TavDataSelection> s(TavProc::TavDataSelectionCreator().MakeSelection(
        TavDataSelection::MULTI, "line.survey", CDataId::Device(4), 1, 2, 3));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetType(), TavDataSelection::MULTI);
    EXPECT_EQ(s->GetFileName(), CString(""));
    EXPECT_EQ(s->GetDataId(), CDataId());
    EXPECT_EQ(s->GetDataX(), 0);
    EXPECT_EQ(s->GetDataY(), 0);
    EXPECT_EQ(s->GetArrayIndex(), TavDataSelection::NO_ARRAY_INDEX);
    CDataBlock block;
    unsigned short status = 0;
    // With no child added there is nothing to walk, and the first step fails instead of reaching
    // for a child.
    EXPECT_FALSE(s->GetFirst(block, status, false));
}

} // namespace
