/*
 * Runs the linked tests between the set-up and tear-down of COM.
 */
#include <gtest/gtest.h>

#include "lumosource_test.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ComEnvironment);
    return RUN_ALL_TESTS();
}
