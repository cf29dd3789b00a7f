// The SDK: the example host in the tree, and the installed tree as an outside project meets
// it. The installation is made once for the suite, into a temporary prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/camera_jpeg.h"
#include "support/loaded_module.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

test::ProcessResult Shell(const std::string& script) {
    return test::RunProcess({"/bin/sh", "-c", script});
}

std::string Quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

class SdkTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        test::CameraJpeg jpeg;
        jpeg.model = "DCS760";
        jpeg.serial = 760042;
        test::WriteFile(*dir_ / "camera.jpg", jpeg.Bytes());
        installed_ = Shell(std::string(LUMORA_CMAKE) + " --install " +
                           Quoted(test::BuiltProgram("lumora").parent_path().parent_path()) +
                           " --prefix " + Quoted(Prefix()));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path Prefix() { return *dir_ / "prefix"; }
    static std::string Picture() { return (*dir_ / "camera.jpg").string(); }

    // The example's output for the camera picture, its thumbnail written to out.
    static void ExpectExampleWorks(const fs::path& program, const fs::path& out) {
        test::ProcessResult run = test::RunProcess({program.string(), Picture(), out.string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(Has(run.out, "model DCS760\nserial 760042\n")) << run.out;
        EXPECT_TRUE(Has(run.out, "thumbnail ")) << run.out;
        EXPECT_GT(fs::file_size(out), 100u);
    }

    static test::TempDir* dir_;
    static test::ProcessResult installed_;
};
test::TempDir* SdkTest::dir_ = nullptr;
test::ProcessResult SdkTest::installed_;

TEST_F(SdkTest, ExampleHostRunsInTheTree) {
    ExpectExampleWorks(test::BuiltProgram("minimal_host"), *dir_ / "in-tree.png");
}

TEST_F(SdkTest, InstallHoldsTheLibrariesToolsHeadersAndPackageFiles) {
    ASSERT_EQ(installed_.exitCode, 0) << installed_.out << installed_.err;
    for (const char* file :
         {"lib/libLumora.so", "lib/libbrxcore.so", "bin/lumora", "bin/lumora-scan",
          "bin/lumora-turntable-sim", "include/lumora/frame/com.h",
          "include/lumora/pictures/picture_interfaces.h", "include/brx/error.h",
          "lib/pkgconfig/lumora.pc", "lib/cmake/Lumora/LumoraConfig.cmake",
          "lib/cmake/Lumora/LumoraConfigVersion.cmake", "share/man/man1/lumora.1"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(fs::exists(Prefix() / file));
    }
    // The installed host finds the installed plug-in and its scan tool beside it.
    test::ProcessResult run = test::RunProcess({(Prefix() / "bin/lumora").string(), "version"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, (fs::canonical(Prefix()) / "lib/libLumora.so").string())) << run.out;
    run = test::RunProcess({(Prefix() / "bin/lumora").string(), "scan", dir_->str()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "1 rows")) << run.out;
}

// Each installed header compiles on its own, warnings as errors, included as a host includes
// it with the one -I that pkg-config and find_package(Lumora) give.
TEST_F(SdkTest, EveryInstalledHeaderCompilesAlone) {
    ASSERT_EQ(installed_.exitCode, 0);
    const fs::path include = Prefix() / "include";
    int headers = 0;
    for (const auto& entry : fs::recursive_directory_iterator(include)) {
        if (entry.path().extension() != ".h")
            continue;
        ++headers;
        const std::string relative = fs::relative(entry.path(), include).string();
        SCOPED_TRACE(relative);
        const fs::path unit = *dir_ / "unit.cpp";
        test::WriteFile(unit, "#include <" + relative + ">\n");
        test::ProcessResult run =
            test::RunProcess({LUMORA_CXX, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra",
                              "-Werror", "-I", include.string(), unit.string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
    }
    EXPECT_GT(headers, 20);
}

TEST_F(SdkTest, OutsideProjectBuildsWithFindPackage) {
    ASSERT_EQ(installed_.exitCode, 0);
    const fs::path build = *dir_ / "outside-cmake";
    test::ProcessResult run = Shell(
        std::string(LUMORA_CMAKE) + " -S " + Quoted(fs::path(LUMORA_SOURCE_DIR) / "examples") +
        " -B " + Quoted(build) + " -DCMAKE_PREFIX_PATH=" + Quoted(Prefix()) +
        " -DCMAKE_CXX_COMPILER=" + LUMORA_CXX + " '-DCMAKE_CXX_FLAGS=" + LUMORA_SDK_FLAGS +
        "' && " + LUMORA_CMAKE + " --build " + Quoted(build));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ExpectExampleWorks(build / "minimal_host", *dir_ / "cmake.png");
}

TEST_F(SdkTest, OutsideProjectBuildsWithPkgConfig) {
    ASSERT_EQ(installed_.exitCode, 0);
    const fs::path program = *dir_ / "outside-pkgconfig";
    const std::string pc = "PKG_CONFIG_PATH=" + Quoted(Prefix() / "lib/pkgconfig") + " pkg-config";
    test::ProcessResult run = Shell(
        std::string(LUMORA_CXX) + " -std=c++20 " + LUMORA_SDK_FLAGS + " -o " + Quoted(program) +
        " " + Quoted(fs::path(LUMORA_SOURCE_DIR) / "examples/minimal_host.cpp") + " $(" + pc +
        " --cflags --libs lumora) -Wl,-rpath,$(" + pc + " --variable=libdir lumora) " +
        "\"-DLUMORA_PLUGIN=\\\"$(" + pc + " --variable=plugin lumora)\\\"\"");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    ExpectExampleWorks(program, *dir_ / "pkgconfig.png");
}

// A host built against the installed headers and libbrxcore.so alone takes a camera's
// property identifiers and frees the array it was handed.
TEST_F(SdkTest, AHostFreesThePropertyIdsItIsHanded) {
    ASSERT_EQ(installed_.exitCode, 0);
    const fs::path source = *dir_ / "property_ids.cpp", program = *dir_ / "property_ids";
    test::WriteFile(source, R"(#include <dlfcn.h>
#include <cstdio>
#include <memory>
#include <lumora/hardware/registry_interfaces.h>
int main() {
    void* plugin = dlopen(LUMORA_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!plugin)
        return 1;
    reinterpret_cast<void (*)()>(dlsym(plugin, "AllocGlobalData"))();
    auto* factory = *static_cast<IObjectFactory**>(dlsym(plugin, "StaticIObjectFactory"));
    auto* cameras = static_cast<ICameraRegistry*>(factory->GetStaticObject(ICameraRegistry::IID));
    int listed = 0;
    for (int32_t i = 0; i < cameras->GetCameraCount(); ++i) {
        ICameraProperties* properties = cameras->GetCamera(i)->GetProperties();
        lumora::IntArray* ids = nullptr;
        if (!properties || properties->GetPropertyIds(&ids, 0) != S_OK || !ids)
            continue;
        std::printf("camera %d: %zu ids\n", i + 1, ids->Count());
        delete ids;
        std::unique_ptr<lumora::IntArray> held;
        if (properties->GetPropertyIds(&ids, 1) == S_OK)
            held.reset(ids);
        ++listed;
    }
    cameras->Reset(false);
    reinterpret_cast<int32_t (*)()>(dlsym(plugin, "FreeGlobalData"))();
    dlclose(plugin);
    return listed > 0 ? 0 : 3;
}
)");
    const std::string pc = "PKG_CONFIG_PATH=" + Quoted(Prefix() / "lib/pkgconfig") + " pkg-config";
    test::ProcessResult run = Shell(std::string(LUMORA_CXX) + " -std=c++20 " + LUMORA_SDK_FLAGS +
                                    " -o " + Quoted(program) + " " + Quoted(source) + " $(" + pc +
                                    " --cflags --libs lumora) -Wl,-rpath,$(" + pc +
                                    " --variable=libdir lumora) \"-DLUMORA_PLUGIN=\\\"$(" + pc +
                                    " --variable=plugin lumora)\\\"\"");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    run = test::RunProcess({program.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, " ids\n")) << run.out;
}

}  // namespace
}  // namespace lumora
