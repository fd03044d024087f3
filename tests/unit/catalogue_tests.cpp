#include "camera/model_catalogue.h"
#include "kelvarin_test.h"

namespace kelvarin::test {
namespace {

using CatalogueTest = KelvarinTest;

TEST_F(CatalogueTest, StateIsZeroAfterLoad) {
    EXPECT_EQ(state().typeCode, 0);
    EXPECT_EQ(state().contrast, 0.0);
    EXPECT_EQ(state().gamma, 0.0);
}

}  // namespace
}  // namespace kelvarin::test
