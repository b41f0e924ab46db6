// Angles (a course, a heading) are edited round the circle: smoothing takes the circular mean,
// interpolation goes the short way round, every result lies in [0, 360), undo gives back the
// export before byte for byte. Which items are angles: the survey file's item properties,
// else the name.
#include "ToolTestSupport.h"

#include "host/FileManager.h"
#include "toolkit/common/SurveyLayout.h"
#include "toolkit/report/PlotQuantity.h"
#include "toolkit/survey/SurveyStore.h"

#include <algorithm>
#include <cmath>
#include <sstream>

using tooltest::ReadFile;
using tooltest::Result;
using tooltest::RunTool;
using tooltest::WriteFile;

namespace {

const double T0 = 1000000000.0;
const double PI = 3.14159265358979323846;

// A table of one angle column `name` at 1 s steps from T0.
std::string Table(const std::string& name, const std::vector<double>& values) {
    std::ostringstream csv;
    csv << "time," << name << "\n";
    csv.precision(17);
    for (std::size_t i = 0; i < values.size(); ++i)
        csv << T0 + static_cast<double>(i) << "," << values[i] << "\n";
    return csv.str();
}

// The second column of an export (time in seconds, value, deleted).
std::vector<double> Column(const std::string& csv) {
    std::vector<double> values;
    std::istringstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("time", 0) == 0)
            continue;
        std::size_t a = line.find(',');
        std::size_t b = line.find(',', a + 1);
        values.push_back(std::stod(line.substr(a + 1, b - a - 1)));
    }
    return values;
}

// The circular mean, written from its definition: the direction of the sum of unit vectors.
double CircularMean(const std::vector<double>& degrees) {
    double s = 0.0, c = 0.0;
    for (double d : degrees) {
        s += std::sin(d * PI / 180.0);
        c += std::cos(d * PI / 180.0);
    }
    double m = std::atan2(s, c) * 180.0 / PI;
    return m < 0.0 ? m + 360.0 : m;
}

// The distance between two directions, the short way round.
double Apart(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

class AngleEdit : public ::testing::Test {
protected:
    // Imports `values` as the item `name` and returns the export's values.
    std::vector<double> Load(const std::string& name, const std::vector<double>& values) {
        WriteFile(m_folder / "table.csv", Table(name, values));
        Result r = RunTool({"import", "--format", "csv", m_folder / "table.csv", "-o", m_file});
        EXPECT_EQ(r.status, 0) << r.err;
        return Column(Export());
    }
    std::string Export() {
        Result r = RunTool({"export", m_file, "--time", "seconds"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    Result Edit(std::vector<std::string> words) {
        words.insert(words.begin(), {"edit", m_file});
        return RunTool(words);
    }

    tooltest::TempFolder m_folder;
    const std::string m_file = m_folder / "angles.survey";
};

} // namespace

TEST_F(AngleEdit, SmoothingAcrossNorthGivesTheCircularMeans) {
    // Across north twice; the plain mean of the first window is 146.2, of the last 214.8.
    const std::vector<double> v = {350, 355, 16, 2, 8, 348, 352, 10, 5, 359, 1, 3};
    Load("heading", v);
    Result r = Edit({"--item", "heading", "--range", "+2", "+9", "smooth"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> got = Column(Export());
    ASSERT_EQ(got.size(), v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        SCOPED_TRACE(i);
        double want = v[i];
        if (i >= 2 && i <= 9)
            want = CircularMean({v[i - 2], v[i - 1], v[i], v[i + 1], v[i + 2]});
        EXPECT_NEAR(got[i], want, 1e-6);
        EXPECT_GE(got[i], 0.0);
        EXPECT_LT(got[i], 360.0);
        // Every value stays near itself, as a mean of neighbours a few degrees apart must.
        EXPECT_LT(Apart(got[i], v[i]), 16.0);
    }
}

TEST_F(AngleEdit, SixteenAndThreeFortyEightStayWhereTheyAre) {
    // The shapes of the vessel's course: 16 among values on both sides of north, 348 among
    // values just west of it.
    const std::vector<double> v = {358, 6, 16, 24, 30, 340, 344, 348, 353, 0};
    Load("course", v);
    Result r = Edit({"--item", "course", "--range", "+2", "+7", "smooth"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<double> got = Column(Export());
    ASSERT_EQ(got.size(), v.size());
    EXPECT_NEAR(got[2], CircularMean({358, 6, 16, 24, 30}), 1e-6);
    EXPECT_LT(Apart(got[2], 16.0), 2.0);
    EXPECT_NEAR(got[7], CircularMean({340, 344, 348, 353, 0}), 1e-6);
    EXPECT_LT(Apart(got[7], 348.0), 2.0);
}

TEST_F(AngleEdit, InterpolationGoesTheShortWayRound) {
    // Three bad values between 350 at +2 and 10 at +6; the short way is through north.
    const std::vector<double> v = {340, 345, 350, 100, 200, 300, 10, 20, 25};
    struct Case {
        const char* kind;
        std::vector<double> want; // at +3, +4, +5
    };
    // The cubic through (1, 345), (2, 350), (6, 370), (7, 380), the last two unwrapped.
    auto cubic = [](double t) {
        const double xs[4] = {1, 2, 6, 7}, ys[4] = {345, 350, 370, 380};
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            double term = ys[i];
            for (int j = 0; j < 4; ++j)
                if (j != i)
                    term *= (t - xs[j]) / (xs[i] - xs[j]);
            sum += term;
        }
        return std::fmod(sum, 360.0);
    };
    const std::vector<Case> cases = {
        {"linear", {355, 0, 5}}, // 360 is written as 0
        {"cubic", {cubic(3), cubic(4), cubic(5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Load("cog", v);
        Result r = Edit({"--item", "cog", "--range", "+3", "+5", "interpolate", c.kind});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<double> got = Column(Export());
        ASSERT_EQ(got.size(), v.size());
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(got[3 + k], c.want[k], 1e-6) << k;
            EXPECT_GE(got[3 + k], 0.0);
            EXPECT_LT(got[3 + k], 360.0);
        }
        for (std::size_t i : {0, 1, 2, 6, 7, 8})
            EXPECT_EQ(got[i], v[i]) << i;
        std::filesystem::remove(m_file);
    }
}

TEST_F(AngleEdit, AMoveWrapsAndValueItemsThatAreNoAnglesDoNot) {
    Load("hdg", {350, 355, 5});
    ASSERT_EQ(Edit({"--item", "hdg", "--range", "+0", "+2", "move", "20"}).status, 0);
    std::vector<double> got = Column(Export());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[0], 10, 1e-9);
    EXPECT_NEAR(got[1], 15, 1e-9);
    EXPECT_NEAR(got[2], 25, 1e-9);

    // A depth of the same numbers is averaged as numbers.
    std::filesystem::remove(m_file);
    const std::vector<double> v = {350, 355, 16, 2, 8};
    Load("depth", v);
    ASSERT_EQ(Edit({"--item", "depth", "--range", "+2", "+2", "smooth"}).status, 0);
    EXPECT_NEAR(Column(Export())[2], (350 + 355 + 16 + 2 + 8) / 5.0, 1e-6);
}

TEST_F(AngleEdit, UndoGivesBackTheExportBeforeAndRedoTheOneAfter) {
    const std::vector<double> v = {350, 355, 16, 2, 8, 348, 352, 10, 5, 359, 1, 3};
    Load("heading", v);
    const std::string before = Export();
    // What each edit makes of the value at +i in +2 .. +9, from the values as imported: the
    // circular mean of five, the line or the cubic through the blocks on either side (the short
    // way round: 355 at +1 to 1 at +10 is unwrapped to 361, 3 at +11 to 363), the move added.
    auto lagrange = [](double t) {
        const double xs[4] = {0, 1, 10, 11}, ys[4] = {350, 355, 361, 363};
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            double term = ys[i];
            for (int j = 0; j < 4; ++j)
                if (j != i)
                    term *= (t - xs[j]) / (xs[i] - xs[j]);
            sum += term;
        }
        return sum;
    };
    auto wanted = [&](const std::string& edit, std::size_t i) {
        if (edit == "smooth")
            return CircularMean({v[i - 2], v[i - 1], v[i], v[i + 1], v[i + 2]});
        if (edit == "interpolate linear")
            return std::fmod(355.0 + 6.0 * (static_cast<double>(i) - 1.0) / 9.0, 360.0);
        if (edit == "interpolate cubic")
            return std::fmod(lagrange(static_cast<double>(i)), 360.0);
        return std::fmod(v[i] + 15.0, 360.0);
    };
    for (const char* edit : {"smooth", "interpolate linear", "interpolate cubic", "move 15"}) {
        SCOPED_TRACE(edit);
        const std::string f = m_folder.Path().string() + "/";
        WriteFile(m_folder / "script",
                  "item heading\nselect range +2 +9\nexport " + f + "before.csv --force\napply " +
                      edit + "\nexport " + f + "after.csv --force\nundo\nexport " + f +
                      "undone.csv --force\nredo\nexport " + f + "redone.csv --force\nundo\n");
        Result r = RunTool({"run", m_file, m_folder / "script"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string after = ReadFile(f + "after.csv");
        EXPECT_NE(after, ReadFile(f + "before.csv"));
        const std::vector<double> got = Column(after);
        ASSERT_EQ(got.size(), v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double want = i >= 2 && i <= 9 ? wanted(edit, i) : v[i];
            EXPECT_LT(Apart(got[i], want), 1e-6) << i << ": " << got[i] << " for " << want;
        }
        EXPECT_EQ(ReadFile(f + "undone.csv"), ReadFile(f + "before.csv"));
        EXPECT_EQ(ReadFile(f + "redone.csv"), after);
        EXPECT_EQ(Export(), before);
    }
}

TEST(AngleItems, TheFileSaysWhichItemsAreAnglesAndOlderFilesGoByName) {
    tooltest::TempFolder folder;
    // An NMEA import marks its course; a table its course and heading columns by name.
    const std::string log = folder / "day.nmea";
    WriteFile(log, "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\n"
                   "$GPRMC,123520,A,4807.040,N,01131.002,E,022.4,084.6,230394,003.1,W*6C\n");
    ASSERT_EQ(RunTool({"import", log, "-o", folder / "day.survey"}).status, 0);
    const std::string table = folder / "nav.csv";
    WriteFile(table, "time,heading,speed\n1000000000,10,1\n1000000001,20,2\n");
    ASSERT_EQ(RunTool({"import", "--format", "csv", table, "-o", folder / "nav.survey"}).status, 0);

    struct Case {
        std::string file, item;
        bool angle;
    };
    const std::vector<Case> cases = {
        {folder / "day.survey", "course", true},    {folder / "day.survey", "speed", false},
        {folder / "day.survey", "position", false}, {folder / "nav.survey", "heading", true},
        {folder / "nav.survey", "speed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.item);
        tavproc::SurveyStore store;
        std::string error;
        ASSERT_TRUE(store.Open(c.file, error)) << error;
        CString record;
        EXPECT_TRUE(
            store.Access()->GetParameterBlock(tavproc::SurveyLayout::PROPERTIES_BLOCK, record));
        const CDataId id = tavproc::SurveyLayout::FindItem(*store.Access(), c.item, c.file, error);
        ASSERT_TRUE(id.IsValid()) << error;
        EXPECT_EQ(tavproc::SurveyLayout::IsAngle(*store.Access(), id), c.angle);
        EXPECT_EQ(tavproc::PlotQuantity::Of(*store.Access(), id).angle, c.angle);
    }

    // The record rules over the name: an item named course that the record does not list is no
    // angle; without a record (a file made before it), the name decides.
    tavproc::SurveyStore memory;
    std::string error;
    ASSERT_TRUE(memory.CreateInMemory("angles", error)) << error;
    DAX::FileAccess& file = *memory.Access();
    ItemSchema schema;
    schema.AddElement("value");
    schema.SetValueElement(0);
    for (int n : {1, 2, 3})
        ASSERT_TRUE(file.DefineItem(tavproc::SurveyLayout::Edited(n),
                                    n == 1   ? "course"
                                    : n == 2 ? "Gyro_HDG"
                                             : "courses",
                                    schema));
    const CDataId course = tavproc::SurveyLayout::Edited(1), hdg = tavproc::SurveyLayout::Edited(2),
                  other = tavproc::SurveyLayout::Edited(3);
    EXPECT_TRUE(tavproc::SurveyLayout::IsAngle(file, course));
    EXPECT_TRUE(tavproc::SurveyLayout::IsAngle(file, hdg));
    EXPECT_FALSE(tavproc::SurveyLayout::IsAngle(file, other));
    EXPECT_TRUE(tavproc::PlotQuantity::Of(file, hdg).angle);
    // The tide reduction's record (block 4) is no properties record.
    file.SetParameterBlock(4, "reduced=1; tide=water level; angles=3", false);
    EXPECT_TRUE(tavproc::SurveyLayout::IsAngle(file, course));
    EXPECT_FALSE(tavproc::SurveyLayout::IsAngle(file, other));
    file.SetParameterBlock(tavproc::SurveyLayout::PROPERTIES_BLOCK, "angles=3", false);
    EXPECT_FALSE(tavproc::SurveyLayout::IsAngle(file, course));
    EXPECT_FALSE(tavproc::SurveyLayout::IsAngle(file, hdg));
    EXPECT_TRUE(tavproc::SurveyLayout::IsAngle(file, other));
    EXPECT_TRUE(tavproc::SurveyLayout::IsAngle(file, tavproc::SurveyLayout::Recorded(3)));
    EXPECT_FALSE(tavproc::PlotQuantity::Of(file, course).angle);
}

namespace {

// A table of `name` with deleted marks.
std::string MarkedTable(const std::string& name, const std::vector<double>& values,
                        const std::vector<int>& deleted) {
    std::ostringstream csv;
    csv << "time," << name << "," << name << "_deleted\n";
    csv.precision(17);
    for (std::size_t i = 0; i < values.size(); ++i)
        csv << T0 + static_cast<double>(i) << "," << values[i] << ","
            << (std::find(deleted.begin(), deleted.end(), static_cast<int>(i)) != deleted.end())
            << "\n";
    return csv.str();
}

} // namespace

// Smoothing by the manual's rule: each picked kept block with two kept blocks on each side
// becomes the circular mean of those five as they were before the edit; deleted blocks are
// neither changed nor counted; lists and single blocks alike.
TEST_F(AngleEdit, SmoothingPicksListsAndDeletedBlocks) {
    const std::vector<double> v = {350, 355, 16, 2, 8, 348, 352, 10, 5, 359, 1, 3, 340};
    struct Case {
        std::vector<std::string> selection;
        std::vector<int> picked;
        std::vector<int> deleted;
    };
    const std::vector<Case> cases = {
        {{"--range", "+2", "+9"}, {2, 3, 4, 5, 6, 7, 8, 9}, {5}},
        {{"--range", "+2", "+3", "--range", "+7", "+8"}, {2, 3, 7, 8}, {}},
        {{"--range", "+2", "+3", "--range", "+5", "+6"}, {2, 3, 5, 6}, {4}},
        {{"--time", "+6"}, {6}, {}},
        {{"--range", "+0", "+12"}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1}},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& w : c.selection)
            trace += w + " ";
        SCOPED_TRACE(trace);
        std::filesystem::remove(m_file);
        WriteFile(m_folder / "table.csv", MarkedTable("heading", v, c.deleted));
        ASSERT_EQ(
            RunTool({"import", "--format", "csv", m_folder / "table.csv", "-o", m_file}).status, 0);
        std::vector<std::string> words = {"--item", "heading"};
        words.insert(words.end(), c.selection.begin(), c.selection.end());
        words.push_back("smooth");
        Result r = Edit(words);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<double> got = Column(Export());
        ASSERT_EQ(got.size(), v.size());
        std::vector<int> kept;
        for (int i = 0; i < static_cast<int>(v.size()); ++i)
            if (std::find(c.deleted.begin(), c.deleted.end(), i) == c.deleted.end())
                kept.push_back(i);
        for (int i = 0; i < static_cast<int>(v.size()); ++i) {
            double want = v[i];
            auto k = std::find(kept.begin(), kept.end(), i);
            const bool picked = std::find(c.picked.begin(), c.picked.end(), i) != c.picked.end();
            if (picked && k != kept.end() && k - kept.begin() >= 2 && kept.end() - k >= 3)
                want = CircularMean({v[k[-2]], v[k[-1]], v[i], v[k[1]], v[k[2]]});
            EXPECT_NEAR(got[i], want, 1e-6) << i;
        }
    }
}

// Interpolation replaces every picked block, deleted ones too, from the kept blocks around the
// run that are not picked, the short way round.
TEST_F(AngleEdit, InterpolationOverDeletedBlocksAndTheEndsOfTheData) {
    const std::vector<double> v = {350, 100, 200, 300, 10, 20};
    WriteFile(m_folder / "table.csv", MarkedTable("course", v, {2}));
    ASSERT_EQ(RunTool({"import", "--format", "csv", m_folder / "table.csv", "-o", m_file}).status,
              0);
    ASSERT_EQ(Edit({"--item", "course", "--range", "+1", "+3", "interpolate"}).status, 0);
    std::vector<double> got = Column(Export());
    ASSERT_EQ(got.size(), v.size());
    const std::vector<double> want = {350, 355, 0, 5, 10, 20};
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9) << i;
    // At the end of the data there is no block after: nothing changes.
    Result r = Edit({"--item", "course", "--range", "+5", "+5", "interpolate"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("changed nothing"), std::string::npos) << r.out;
    EXPECT_EQ(Column(Export()), got);
}
