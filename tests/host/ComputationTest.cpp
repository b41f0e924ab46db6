// Computations and their linked devices as the application's data manager sees them, and the
// file status record that gap filling's undo stores.
#include "host/CExTime.h"
#include "host/Compform.h"
#include "host/DataManager.h"
#include "host/FileStatus.h"
#include "support/SurveyFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using tavtest::SurveyFile;

namespace {

TEST(Computation, DeclaredComputationsHaveAFormWithTheirLinkedDevice) {
    SurveyFile file;
    CDataId comp = file.AddPositions(1, {{1, 0, 0}}, CDataId::Kind::Computation);
    CDataId gnss = file.AddPositions(2, {{1, 0, 0}});
    CDataId other = file.AddPositions(3, {{1, 0, 0}});
    CDataId undeclared = file.AddPositions(4, {{1, 0, 0}}, CDataId::Kind::Computation);
    DAX::FileAccess& fa = file.Access();

    EXPECT_FALSE(fa.DefineComputation(gnss, other)) << "a device is no computation";
    EXPECT_FALSE(fa.DefineComputation(comp, CDataId::Device(9))) << "the device must exist";
    EXPECT_FALSE(fa.DefineComputation(CDataId::Computation(9), gnss)) << "so must the computation";
    ASSERT_TRUE(fa.DefineComputation(comp, gnss));

    DataManager* manager = fa.GetDataManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(fa.GetDataManager(), manager) << "one manager per file";
    Compform* form = manager->FindComputation(comp);
    ASSERT_NE(form, nullptr);
    CDataId id;
    EXPECT_TRUE(form->GetCompId(id));
    EXPECT_EQ(id, comp);
    EXPECT_EQ(form->GetLinkedDevice(), gnss);
    EXPECT_EQ(manager->FindComputation(gnss), nullptr);
    EXPECT_EQ(manager->FindComputation(undeclared), nullptr);

    // Declaring it again links another device; the form follows.
    ASSERT_TRUE(fa.DefineComputation(comp, other));
    EXPECT_EQ(manager->FindComputation(comp), form);
    EXPECT_EQ(form->GetLinkedDevice(), other);
    CDataId device;
    EXPECT_TRUE(fa.GetLinkedDevice(comp, device));
    EXPECT_EQ(device, other);
}

TEST(FileStatusRecord, KeepsTimeAndTextThroughItsBuffer) {
    CExTime now = CExTime().GetCurTime();
    double system =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(now.GetSeconds(), system, 5.0);

    DAX::FileStatus status;
    status.SetTimeStamp(CExTime(1700000000.0));
    status.SetText("Data Source changed");
    EXPECT_EQ(status.GetBuffer(), CString("2023-11-14T22:13:20Z Data Source changed"));

    DAX::FileStatus read;
    ASSERT_TRUE(read.SetBuffer(status.GetBuffer()));
    EXPECT_EQ(read.GetTimeStamp().GetSeconds(), 1700000000.0);
    EXPECT_EQ(read.GetText(), CString("Data Source changed"));
    EXPECT_FALSE(read.SetBuffer("Data Source changed")) << "no time stamp";
}

} // namespace
