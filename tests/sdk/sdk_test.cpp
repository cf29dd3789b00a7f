// The SDK: the example host in the tree, and the installed tree as an outside project meets
// it. The installation is made once for the suite, into a temporary prefix.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "brx/image.h"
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

// Going through /bin/sh lets a script use &&, pipes and $(...). The exit code is the shell's: the
// last command run for a && chain, and the last command of a pipeline.
test::ProcessResult Shell(const std::string& script) {
    return test::RunProcess({"/bin/sh", "-c", script});
}

// Single quotes keep spaces and $ in a path literal for Shell. The path itself must hold no single
// quote, since that would end the quoting early.
std::string Quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

class SdkTest : public ::testing::Test {
  protected:
    // Runs once before the first test. The result of the installation is only kept here, not
    // checked: each test that needs the prefix asserts installed_.exitCode itself, so the in-tree
    // test can still run when the installation failed.
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        test::CameraJpeg jpeg;
        // ExpectExampleWorks looks for this model and serial in the example's output, so they must
        // be changed together.
        jpeg.model = "DCS760";
        jpeg.serial = 760042;
        test::WriteFile(*dir_ / "camera.jpg", jpeg.Bytes());
        // cmake --install wants the build tree, taken here as the folder two levels above the
        // built program: <build>/bin/lumora would give <build>. --prefix overrides the install
        // prefix the tree was configured with.
        installed_ = Shell(std::string(LUMORA_CMAKE) + " --install " +
                           Quoted(test::BuiltProgram("lumora").parent_path().parent_path()) +
                           " --prefix " + Quoted(Prefix()));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Prefix and Picture read dir_, so they may be called only between SetUpTestSuite and
    // TearDownTestSuite.
    static fs::path Prefix() { return *dir_ / "prefix"; }
    static std::string Picture() { return (*dir_ / "camera.jpg").string(); }

    // The example's output for the camera picture, its thumbnail written to out.
    static void ExpectExampleWorks(const fs::path& program, const fs::path& out) {
        test::ProcessResult run = test::RunProcess({program.string(), Picture(), out.string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // One string spans both lines, so the serial must directly follow the model in the output.
        EXPECT_TRUE(Has(run.out, "model DCS760\nserial 760042\n")) << run.out;
        EXPECT_TRUE(Has(run.out, "thumbnail ")) << run.out;
        // file_size throws when the file is missing, which gtest reports as a failure of the test.
        // The lower bound keeps an empty or barely started file from passing.
        EXPECT_GT(fs::file_size(out), 100u);
    }

    // A plain pointer, so that the folder is made in SetUpTestSuite and goes in TearDownTestSuite
    // rather than during static initialisation and destruction.
    static test::TempDir* dir_;
    static test::ProcessResult installed_;
};
test::TempDir* SdkTest::dir_ = nullptr;
test::ProcessResult SdkTest::installed_;

TEST_F(SdkTest, ExampleHostRunsInTheTree) {
    // Uses only the build tree, hence no check of installed_.
    ExpectExampleWorks(test::BuiltProgram("minimal_host"), *dir_ / "in-tree.png");
}

TEST_F(SdkTest, InstallHoldsTheLibrariesToolsHeadersAndPackageFiles) {
    // An assertion rather than an expectation: after a failed installation every file below would
    // be reported missing and hide the cause.
    ASSERT_EQ(installed_.exitCode, 0) << installed_.out << installed_.err;
    for (const char* file :
         {"lib/libLumora.so", "lib/libbrxcore.so", "lib/libbrxcore.so.0.1", "bin/lumora",
          "bin/lumora-scan", "bin/lumora-turntable-sim", "bin/lumora-make-profiles",
          "lib/cmake/Lumora/LumoraTargets.cmake", "share/lumora/profiles/DCS 760DayComp.pf",
          "include/lumora/frame/com.h", "include/lumora/pictures/picture_interfaces.h",
          "include/brx/error.h", "lib/pkgconfig/lumora.pc", "lib/cmake/Lumora/LumoraConfig.cmake",
          "lib/cmake/Lumora/LumoraConfigVersion.cmake", "share/man/man1/lumora.1"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(fs::exists(Prefix() / file));
    }
    // The installed host finds the installed plug-in and its scan tool beside it.
    test::ProcessResult run = test::RunProcess({(Prefix() / "bin/lumora").string(), "version"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The expected path is resolved with canonical, so a temporary folder reached through a
    // symbolic link is compared by its real name.
    EXPECT_TRUE(Has(run.out, (fs::canonical(Prefix()) / "lib/libLumora.so").string())) << run.out;
    // The scan is given the suite's own folder, where camera.jpg lies beside the prefix.
    run = test::RunProcess({(Prefix() / "bin/lumora").string(), "scan", dir_->str()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "1 rows")) << run.out;
}

// Each installed header compiles on its own, warnings as errors, included as a host includes
// it with the one -I that pkg-config and find_package(Lumora) give.
TEST_F(SdkTest, EveryInstalledHeaderCompilesAlone) {
    ASSERT_EQ(installed_.exitCode, 0);
    const fs::path include = Prefix() / "include";
    // Counted because a loop over an include folder without headers would check nothing and still
    // pass; the lower bound after the loop catches that.
    int headers = 0;
    for (const auto& entry : fs::recursive_directory_iterator(include)) {
        if (entry.path().extension() != ".h")
            continue;
        ++headers;
        // The name as a host would write it: <prefix>/include/brx/error.h becomes brx/error.h.
        const std::string relative = fs::relative(entry.path(), include).string();
        SCOPED_TRACE(relative);
        // The same file is overwritten for each header. That works because RunProcess hands back
        // the compiler's result before the next round writes it again.
        const fs::path unit = *dir_ / "unit.cpp";
        test::WriteFile(unit, "#include <" + relative + ">\n");
        // -fsyntax-only checks the header without making an object or linking. The folder is given
        // with -I and not -isystem, because compilers silence warnings from system folders and
        // -Werror would then have nothing to act on.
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
    // The build starts only if the configuration succeeded, so one exit code covers both steps.
    // CMAKE_PREFIX_PATH leads find_package to the fresh installation, and the quotes around
    // CMAKE_CXX_FLAGS keep several flags in one argument.
    test::ProcessResult run = Shell(
        std::string(LUMORA_CMAKE) + " -S " + Quoted(fs::path(LUMORA_SOURCE_DIR) / "examples") +
        " -B " + Quoted(build) + " -DCMAKE_PREFIX_PATH=" + Quoted(Prefix()) +
        " -DCMAKE_CXX_COMPILER=" + LUMORA_CXX + " '-DCMAKE_CXX_FLAGS=" + LUMORA_SDK_FLAGS +
        "' && " + LUMORA_CMAKE + " --build " + Quoted(build));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Each test writes a thumbnail of its own name, so a file left by another test cannot satisfy
    // the size check.
    ExpectExampleWorks(build / "minimal_host", *dir_ / "cmake.png");
}

TEST_F(SdkTest, OutsideProjectBuildsWithPkgConfig) {
    ASSERT_EQ(installed_.exitCode, 0);
    const fs::path program = *dir_ / "outside-pkgconfig";
    // The assignment in front of the command sets the variable for that one pkg-config call. The
    // text is pasted into each $(...) of the script below.
    const std::string pc = "PKG_CONFIG_PATH=" + Quoted(Prefix() / "lib/pkgconfig") + " pkg-config";
    // pkg-config is asked three times: for the flags, for the library folder and for the plug-in's
    // path. The rpath lets the loader find the shared library in the prefix at run time. The
    // escaped quotes survive the shell, so the compiler sees -DLUMORA_PLUGIN="/path" and the macro
    // is a string literal.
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
    // This host deletes one array directly and gives a second to a unique_ptr, so both ways of
    // freeing memory handed over by the plug-in are run. AllocGlobalData comes before the factory
    // is used, and FreeGlobalData before dlclose, after which its code may be gone. It exits 1
    // when the plug-in does not load and 3 when no camera listed any identifiers.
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
    // The exit code already shows that a camera was listed; this checks that its line, such as
    // "camera 1: 12 ids", was printed.
    EXPECT_TRUE(Has(run.out, " ids\n")) << run.out;
}

// The core library carries its version in its soname, so that an installed host names the
// ABI it was built for.
TEST_F(SdkTest, CoreLibraryHasAVersionedSoname) {
    ASSERT_EQ(installed_.exitCode, 0);
    // The unversioned name is what a linker looks for, while the soname is read from the library's
    // dynamic section. The match depends on readelf's English wording.
    test::ProcessResult run = Shell("readelf -d " + Quoted(Prefix() / "lib/libbrxcore.so"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Has(run.out, "Library soname: [libbrxcore.so.0.1]")) << run.out;
    // The linker copies a library's soname into each program linked against it. Finding the
    // versioned name here shows that the loader will ask for that version and not for plain
    // libbrxcore.so.
    run = Shell("readelf -d " + Quoted(Prefix() / "bin/lumora"));
    EXPECT_TRUE(Has(run.out, "Shared library: [libbrxcore.so.0.1]")) << run.out;
}

// A host that develops a raw file: the picture must be a raw kind (it has a white balance)
// and its full image must come.
constexpr const char kDevelopHost[] = R"(#include <dlfcn.h>
#include <cstdio>
#include <lumora/frame/result_text.h>
#include <lumora/pictures/caller_image_sink.h>
#include "brx/image.h"
int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    void* plugin = dlopen(LUMORA_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!plugin)
        return std::fprintf(stderr, "%s\n", dlerror()), 1;
    reinterpret_cast<void (*)()>(dlsym(plugin, "AllocGlobalData"))();
    auto* factory = *static_cast<IObjectFactory**>(dlsym(plugin, "StaticIObjectFactory"));
    IPictureOpener* opener = nullptr;
    factory->CreateInstance(IPictureOpener::IID, reinterpret_cast<void**>(&opener));
    IPicture* picture = nullptr;
    HRESULT hr = opener->OpenPicture(argv[1], &picture);
    opener->Release();
    int status = 1;
    if (hr == S_OK) {
        void* wb = nullptr;
        if (picture->QueryInterface(IWhiteBalanceSetting::IID, &wb) == S_OK) {
            static_cast<IUnknown*>(wb)->Release();
            std::printf("raw picture\n");
        }
        lumora::SnapImageSink sink;
        ImageDesc d;
        hr = picture->GetImage(&d, &sink);
        if (hr == S_OK && sink.snap) {
            brx::write_png_snap(argv[2], *sink.snap, brx::kSnapBGR | brx::kSnapBottomUp);
            std::printf("developed %u x %u\n", d.width, d.height);
            status = 0;
        }
        picture->Release();
    }
    if (status)
        std::fprintf(stderr, "%s: %s\n", argv[1], lumora::ResultText(hr).c_str());
    reinterpret_cast<int32_t (*)()>(dlsym(plugin, "FreeGlobalData"))();
    dlclose(plugin);
    return status;
}
)";

// The SDK as a host developer receives it: a copy of the installed prefix, nothing in it
// pointing back at the build tree or at the prefix it was installed to. A host built against
// the copy with find_package opens a .dcr as a raw picture and develops it with the profiles
// the copy holds; without them it cannot.
TEST_F(SdkTest, ACopiedPrefixBuildsAHostThatDevelopsARawFile) {
    ASSERT_EQ(installed_.exitCode, 0);
    // Everything this test makes goes into work, so the copy holds nothing but what was installed.
    const fs::path copy = *dir_ / "copied-sdk", work = *dir_ / "copied-host";
    fs::create_directories(work);
    // -a keeps symbolic links as links. The target must not exist yet, or cp would put the prefix
    // inside it instead of making it the copy.
    ASSERT_EQ(Shell("cp -a " + Quoted(Prefix()) + " " + Quoted(copy)).exitCode, 0);
    const std::string buildTree =
        fs::canonical(test::BuiltProgram("lumora").parent_path().parent_path()).string();
    // Text files and run paths name no folder outside the copy.
    test::ProcessResult run =
        Shell("grep -rlF -e " + Quoted(buildTree) + " -e " + Quoted(fs::canonical(Prefix())) + " " +
              Quoted(copy / "lib/cmake") + " " + Quoted(copy / "lib/pkgconfig"));
    // grep exits 0 when it found a match, 1 when it found none and 2 on an error such as a missing
    // folder. Asking for exactly 1 therefore also fails when a searched folder is absent.
    EXPECT_EQ(run.exitCode, 1) << "files naming the build tree or the first prefix:\n" << run.out;
    for (const auto& entry : fs::directory_iterator(copy / "lib")) {
        // is_regular_file follows links, so links need their own test; the library files they lead
        // to in this folder are visited under their own names. Folders such as cmake and pkgconfig
        // are passed over, having been searched above.
        if (entry.is_symlink() || entry.path().extension() == ".pc" || !entry.is_regular_file())
            continue;
        // The pipeline's exit code is grep's, so 1 again means that neither path occurs in the
        // dynamic section.
        run = Shell("readelf -d " + Quoted(entry.path()) + " | grep -F -e " + Quoted(buildTree) +
                    " -e " + Quoted(fs::canonical(Prefix())));
        EXPECT_EQ(run.exitCode, 1) << entry.path() << " " << run.out;
    }

    const fs::path project = work / "project";
    fs::create_directories(project);
    test::WriteFile(project / "develop_host.cpp", kDevelopHost);
    // The version given to find_package brings the installed version file into play. The project
    // never sets LUMORA_PLUGIN itself: the value must come from the package, and the raw string
    // leaves ${LUMORA_PLUGIN} for CMake to expand.
    test::WriteFile(project / "CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.25)
project(DevelopHost LANGUAGES CXX)
find_package(Lumora 0.1 REQUIRED)
add_executable(develop_host develop_host.cpp)
target_link_libraries(develop_host PRIVATE Lumora::brxcore)
target_compile_definitions(develop_host PRIVATE LUMORA_PLUGIN="${LUMORA_PLUGIN}")
)");
    const fs::path build = work / "build";
    // CMAKE_PREFIX_PATH names the copy here, not the prefix of the suite.
    run = Shell(std::string(LUMORA_CMAKE) + " -S " + Quoted(project) + " -B " + Quoted(build) +
                " -DCMAKE_PREFIX_PATH=" + Quoted(copy) + " -DCMAKE_CXX_COMPILER=" + LUMORA_CXX +
                " '-DCMAKE_CXX_FLAGS=" + LUMORA_SDK_FLAGS + "' && " + LUMORA_CMAKE + " --build " +
                Quoted(build));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    // The raw file comes from the copy's own generator.
    const fs::path card = work / "card.png", raw = work / "card.dcr";
    brx::Snap snap(64, 48, 64 * 3, 3);
    // A repeatable pattern that wraps at a byte: i = 37 gives 259, stored as 3. Only the picture's
    // size is checked later, not its colours.
    for (size_t i = 0; i < snap.size(); ++i) snap.data()[i] = uint8_t(i * 7);
    brx::write_png_snap(card.c_str(), snap, brx::kSnapBGR);
    test::ProcessOptions clean;
    // Both runs of the host and the generator get these values, so settings in the tester's
    // environment cannot lead them to libraries or profiles outside the copy.
    clean.env = {{"LUMORA_LIBRARY_PATH", ""}, {"LUMORA_PROFILE_PATH", ""}};
    run = test::RunProcess({(copy / "bin/lumora-rawgen").string(), card.string(), raw.string(),
                            "--model", "DCS 760", "--serial", "K760-00042"},
                           clean);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    run = test::RunProcess(
        {(build / "develop_host").string(), raw.string(), (work / "developed.png").string()},
        clean);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "raw picture\n")) << run.out;
    // The size is that of the card made above, so it has come through the raw file and the
    // development unchanged.
    EXPECT_TRUE(Has(run.out, "developed 64 x 48\n")) << run.out;

    // Has to be the last step, since it takes the profiles out of the copy. Both places lie in the
    // suite's folder, which lets a plain rename do.
    fs::rename(copy / "share/lumora/profiles", work / "profiles-away");
    run = test::RunProcess(
        {(build / "develop_host").string(), raw.string(), (work / "undeveloped.png").string()},
        clean);
    // 1 is the host's own status for a failed development. The run before showed that the same
    // host loads the plug-in and opens this file, so the missing profiles are what differs.
    EXPECT_EQ(run.exitCode, 1) << "developed without the installed profiles: " << run.out;
}

}  // namespace
}  // namespace lumora
