// The main of every suite whose results pass through the sine. `--sine-products=dekker` or
// `--sine-products=fused` chooses the arithmetic of the sine's exact products for the whole run,
// in this process (CTest runs such a suite once with each, and both must pass). Where the
// processor has no FMA, the fused run exits with kSkipped, which CTest reports as skipped.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

#include "tone/sine_paths.h"

namespace {

constexpr int kSkipped = 77;  // SKIP_RETURN_CODE in tests/CMakeLists.txt
constexpr char kOption[] = "--sine-products=";

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    if (argc != 2 || std::strncmp(argv[1], kOption, sizeof kOption - 1) != 0) {
        std::cerr << "usage: " << argv[0] << " [gtest options] --sine-products=dekker|fused\n";
        return 2;
    }
    const char* const name = argv[1] + sizeof kOption - 1;
    SineProducts products = SineProducts::kDekker;
    if (std::strcmp(name, "fused") == 0) {
        products = SineProducts::kFused;
    } else if (std::strcmp(name, "dekker") != 0) {
        std::cerr << argv[1] << ": the products are dekker or fused\n";
        return 2;
    }
    if (!UseSineProducts(products)) {
        std::cout << "skipped: this processor has no FMA, so the fused products cannot be tested\n";
        return kSkipped;
    }
    // Both runs would test one arithmetic if the choice were lost on the way.
    if (SineProductsInUse() != products) {
        std::cerr << "the sine did not take the " << name << " products\n";
        return 1;
    }
    return RUN_ALL_TESTS();
}
