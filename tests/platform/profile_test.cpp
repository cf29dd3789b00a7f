// The application profile over a real registry store.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include "brx/registry.h"
#include "support/temp_registry.h"

namespace lumora {
namespace {

TEST(Profile, ValuesRoundTripAndMissingOrBadOnesReadAsTheDefault) {
    test::TempRegistry registry;
    EXPECT_EQ(GetProfileInt("SListCtrl", "column_no", 7), 7);
    WriteProfileInt("SListCtrl", "column_no", 3);
    WriteProfileInt("CBrowseModal", "size_width", -20);
    EXPECT_EQ(GetProfileInt("SListCtrl", "column_no", 7), 3);
    EXPECT_EQ(GetProfileInt("CBrowseModal", "size_width", 0), -20);
    // Under HKEY_CURRENT_USER\Software\Lumora\<section>; a value of another type is ignored.
    brx::RegKey(brx::HKEY_CURRENT_USER, "Software\\Lumora\\SListCtrl")
        .SetString("reverse_sort", "yes");
    EXPECT_EQ(GetProfileInt("SListCtrl", "reverse_sort", 1), 1);
    brx::RegKey(brx::HKEY_CURRENT_USER, "Software\\Lumora\\SListCtrl").SetFloat("huge", 1e12);
    EXPECT_EQ(GetProfileInt("SListCtrl", "huge", 5), 5);
}

}  // namespace
}  // namespace lumora
