#include "support/SurveyFile.h"

#include "host/CDataBlock.h"
#include "host/FileManager.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tavtest {

std::string SurveyFile::UniqueName() {
    static std::atomic<int> counter{0};
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string base = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    return "mem:" + base + "#" + std::to_string(counter++);
}

SurveyFile::SurveyFile() : SurveyFile(UniqueName()) {}

SurveyFile::SurveyFile(const std::string& name) : m_name(name) {
    m_access = DAX::FileManager::GetFileManager().CreateFile(name.c_str());
    if (!m_access)
        ADD_FAILURE() << "cannot create " << name << ": "
                      << DAX::FileManager::GetFileManager().GetLastError();
}

SurveyFile::~SurveyFile() {
    if (m_access)
        DAX::FileManager::GetFileManager().CloseFile(m_access);
}

CDataId SurveyFile::AddPositions(int number, const std::vector<PositionRow>& rows,
                                 CDataId::Kind kind) {
    CDataId id(kind, number);
    EXPECT_TRUE(m_access->DefineItem(id, "positions", ItemSchema::Position()));
    for (const PositionRow& r : rows)
        AddBlock(id, r.t, r.x, r.y, r.deleted);
    return id;
}

CDataId SurveyFile::AddValues(int number, const std::vector<ValueRow>& rows) {
    CDataId id = CDataId::Device(number);
    EXPECT_TRUE(m_access->DefineItem(id, "values", ItemSchema::Value("value")));
    for (const ValueRow& r : rows)
        AddBlock(id, r.t, r.v, 0.0, r.deleted);
    return id;
}

void SurveyFile::AddBlock(const CDataId& item, double t, double a, double b, bool deleted) {
    const ItemSchema* schema = m_access->GetItemSchema(item);
    ASSERT_NE(schema, nullptr);
    CDataBlock block(item, *schema, t);
    block.SetDataAsDouble(0, a);
    if (schema->GetElementCount() > 1)
        block.SetDataAsDouble(1, b);
    block.SetStatus(deleted ? CDataBlock::STATUS_DELETED : 0);
    if (item.IsDataSource())
        EXPECT_TRUE(m_access->AddSourceBlock(item, block));
    else
        EXPECT_TRUE(m_access->AddDataBlock(block));
}

namespace {
bool FindBlock(const DAX::FileAccess& access, const CDataId& item, double t, CDataBlock& out) {
    bool found = false;
    access.ForEachBlock(item, [&](const CDataBlock& b) {
        if (b.m_time == t) {
            out = b;
            found = true;
        }
        return b.m_time < t;
    });
    return found;
}
} // namespace

Point SurveyFile::PositionAt(const CDataId& item, double t) const {
    CDataBlock b;
    if (!FindBlock(*m_access, item, t, b)) {
        ADD_FAILURE() << "no block at " << t;
        return Point();
    }
    const ItemSchema* schema = m_access->GetItemSchema(item);
    double x = 0, y = 0;
    unsigned short s = 0;
    b.GetDataAsDouble(schema->GetX(), x, s, 1, false);
    b.GetDataAsDouble(schema->GetY(), y, s, 1, false);
    return Point(x, y, t);
}

double SurveyFile::ValueAt(const CDataId& item, double t, unsigned short element) const {
    CDataBlock b;
    if (!FindBlock(*m_access, item, t, b)) {
        ADD_FAILURE() << "no block at " << t;
        return 0.0;
    }
    double v = 0;
    unsigned short s = 0;
    b.GetDataAsDouble(element, v, s, 1, false);
    return v;
}

unsigned short SurveyFile::StatusAt(const CDataId& item, double t) const {
    CDataBlock b;
    if (!FindBlock(*m_access, item, t, b)) {
        ADD_FAILURE() << "no block at " << t;
        return 0;
    }
    return b.GetStatus();
}

bool SurveyFile::HasBlockAt(const CDataId& item, double t) const {
    CDataBlock b;
    return FindBlock(*m_access, item, t, b);
}

std::vector<double> SurveyFile::Times(const CDataId& item) const {
    std::vector<double> times;
    m_access->ForEachBlock(item, [&](const CDataBlock& b) {
        times.push_back(b.m_time);
        return true;
    });
    return times;
}

} // namespace tavtest
