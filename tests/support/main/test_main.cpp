// The main of every GoogleTest program: the engine starts as a program's
// does, so tests see the formats installed.
#include <gtest/gtest.h>

#include "image/engine/ieengine.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ie::IEStartEngine();
    return RUN_ALL_TESTS();
}
