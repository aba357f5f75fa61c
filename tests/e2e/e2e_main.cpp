// The end-to-end tests' main. Their steps wait for the terminal; a step that failed makes
// every later wait wait in vain, so a fatal failure ends its test where it happens, inside
// a helper too, rather than only the function it is in. (An assertion that fails on a
// thread other than the test's own ends the run.)
#include <gtest/gtest.h>

namespace {

class EndTestAtFatalFailure : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.fatally_failed()) throw ::testing::AssertionException(result);
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Appended last, so that the printer has reported the failure before the test ends.
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndTestAtFatalFailure);
    return RUN_ALL_TESTS();
}
