// Maps the test drive letters before the first OpticalDrive of the process.
#include <gtest/gtest.h>

#include "disc/support/disc_fixture.h"

namespace {

class DiscEnvironment : public ::testing::Environment {
public:
    void SetUp() override { disctest::SetUpProcess(disctest::Method::Aspi); }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DiscEnvironment);

}  // namespace
