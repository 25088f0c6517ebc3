#include "platform/LazyLibraries.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

using namespace ov::platform;

// A group is loaded once, fills every entry with the library's own function, and says which
// library or function it could not find; a group that failed stays failed.
TEST(LazyLibraries, LoadsAGroupOnceOrSaysWhatIsMissing) {
    struct Case {
        const char* name;
        const char* library;
        const char* function;
        std::string expectedFailure; // empty: loads
    };
    const Case cases[] = {
        {"present", "libz.so.1", "zlibVersion", ""},
        {"no such library", "libov-no-such-library.so.7", "zlibVersion",
         "Test: the library libov-no-such-library.so.7 could not be loaded"},
        {"no such function", "libz.so.1", "ov_no_such_function",
         "Test: no library has the function ov_no_such_function"},
    };
    // Groups live as long as the program (they are known by their address), as the generated
    // ones do.
    static const char* libraries[3][2];
    static const char* functions[3][1];
    static void* slotsOf[3][1];
    static LazyLibraryGroup groups[3];
    for (std::size_t i = 0; i < 3; ++i) {
        libraries[i][0] = cases[i].library;
        functions[i][0] = cases[i].function;
        groups[i] = {"Test", libraries[i], functions[i], slotsOf[i], 1};
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        const LazyLibraryGroup& group = groups[i];
        void** targets = slotsOf[i];
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(lazyLibrariesLoaded(group));
        const auto result = loadLazyLibraries(group);
        if (c.expectedFailure.empty()) {
            ASSERT_TRUE(result.isSuccess()) << result.error()->text();
            EXPECT_TRUE(lazyLibrariesLoaded(group));
            void* handle = dlopen(c.library, RTLD_NOW | RTLD_NOLOAD);
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(targets[0], dlsym(handle, c.function));
            dlclose(handle);
            EXPECT_TRUE(loadLazyLibraries(group).isSuccess()) << "a second load answers at once";
            continue;
        }
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error()->message, c.expectedFailure);
        EXPECT_EQ(targets[0], nullptr) << "nothing is filled in from a group that failed";
        EXPECT_FALSE(lazyLibrariesLoaded(group));
        EXPECT_EQ(loadLazyLibraries(group).error()->message, c.expectedFailure);
    }
}
