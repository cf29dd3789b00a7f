// Linked into every suite that declares LOADS: before any test runs, each library the suite's
// code loads at run time (LUMORA_TEST_LOADS, a ':' list of file names: vendor stand-ins, the
// plug-in) must load by the product's own library search from this program. A suite that
// cannot find one fails here, naming it and why, instead of passing over the path the product
// takes when such a library is absent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "brx/autolib.h"

namespace {

class LoadCheck : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* list = std::getenv("LUMORA_TEST_LOADS");
        std::string_view rest = list ? list : "";
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            std::string name(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (name.empty())
                continue;
            brx::AutoLib lib(name.c_str(), reinterpret_cast<const void*>(&Anchor));
            ASSERT_TRUE(lib.LoadedQ()) << "the suite needs " << name
                                       << ", which does not load: " << lib.LoadError().view();
        }
    }

  private:
    static void Anchor() {}
};

[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new LoadCheck);

}  // namespace

#if defined(__SANITIZE_THREAD__)
// The C library sets its time zone up under a lock of its own, which the thread checker cannot
// see. The libraries these suites load convert local times each on their own (LibRaw inside
// every stand-in, each with its own copy of the raw kit's clock lock, and the picture kinds),
// so that the C library's lock is the only one they share.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:tzset_internal\n";
}
#endif
