/*
 * Checks the processor factory against a table of type codes. Codes outside 1 to 13 give null;
 * each code inside gives a processor with its preset operation code, no selection or attributes
 * yet and, for type 10 alone, the multi processor that accepts children.
 */
#include "TavProcessors.h"
#include "support/CountingProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(TavDataProcessorCreatorTest, UnknownCodesMakeNothing) {
    for (int type : {-1, 0, 14, 100})
        EXPECT_EQ(TavProc::TavDataProcessorCreator().MakeProcessor(type), nullptr) << type;
}

// Kinds join the table as they are built.
TEST(TavDataProcessorCreatorTest, KindsComeUninitialisedWithTheirOperationCode) {
    struct Case {
        int type;
        int operation;
        bool composite;
    };
    const Case cases[] = {{1, 1, false}, {2, 0, false}, {3, 2, false},  {4, 0, false},
                          {5, 0, false}, {6, 0, false}, {7, 0, false},  {8, 0, false},
                          {9, 0, false}, {10, 0, true}, {11, 0, false}, {12, 0, false},
                          {13, 0, false}};
    tavtest::ProcessorLog log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<TavProc::TavDataProcessor> p(
            TavProc::TavDataProcessorCreator().MakeProcessor(c.type));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetOperation(), c.operation);
        EXPECT_EQ(p->GetSelection(), nullptr);
        EXPECT_EQ(p->GetAttributes(), nullptr);
        EXPECT_EQ(dynamic_cast<TavProc::MultiProcessor*>(p.get()) != nullptr, c.composite);
        // Only the composite takes children; the others leave them to the caller.
        auto child = std::make_unique<tavtest::CountingProcessor>(log, c.type);
        // True means the processor now owns the child, so the unique_ptr must let go or the child
        // would be deleted twice. After a refusal it keeps the child and deletes it.
        bool taken = p->AddProcessor(child.get());
        EXPECT_EQ(taken, c.composite);
        if (taken)
            child.release();
    }
}

} // namespace
