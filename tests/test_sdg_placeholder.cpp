/*
 * Calls sdg_ht_code once, so a broken header or link shows here.
 */
#include <gtest/gtest.h>

#include "sdg_ht.h"

TEST(Placeholder, Builds) { EXPECT_EQ(sdg_ht_code(""), 0); }
