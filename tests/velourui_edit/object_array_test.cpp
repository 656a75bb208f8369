// The content array keeps a gap at the last edit: whatever series of
// insertions and removals, it must read as the same objects in the same
// order as a plain vector given the same changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "velourui/EditObjectArray.h"

namespace edit_test {
namespace {

using UI::CEditObjectArray;
using UI::CVelourEditObject;

// Distinct fake pointers: the array never follows them.
CVelourEditObject* Fake(size_t n) { return reinterpret_cast<CVelourEditObject*>((n + 1) * 16); }

void ExpectSame(const CEditObjectArray& array, const std::vector<CVelourEditObject*>& model, int step) {
    ASSERT_EQ(array.size(), model.size()) << "step " << step;
    ASSERT_EQ(array.empty(), model.empty()) << "step " << step;
    for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(array[i], model[i]) << "step " << step << " index " << i;
    ASSERT_EQ(std::vector<CVelourEditObject*>(array), model) << "step " << step;
    ASSERT_TRUE(array == model) << "step " << step;
}

TEST(EditObjectArray, ReadsAsAVectorAfterAnySeriesOfChanges) {
    CEditObjectArray array;
    std::vector<CVelourEditObject*> model;
    std::mt19937 random(777);
    size_t next = 0;
    for (int step = 0; step < 3000; ++step) {
        const size_t n = model.size();
        const size_t at = random() % (n + 1);
        switch (random() % 8) {
        case 0: case 1: case 2: case 3:
            // Runs of typing at one place, as well as jumps elsewhere.
            for (int k = 0, run = 1 + static_cast<int>(random() % 40); k < run; ++k) {
                array.insert(at + k, Fake(next));
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at + k), Fake(next));
                ++next;
            }
            break;
        case 4: case 5: case 6:
            if (n > 0) {
                const size_t first = std::min(at, n - 1);
                const size_t last = std::min(n, first + 1 + random() % 30);
                array.erase(first, last);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(first),
                            model.begin() + static_cast<std::ptrdiff_t>(last));
            }
            break;
        default:
            if (random() % 50 == 0) {
                array.clear();
                model.clear();
            } else {
                // Room made ahead of a long insertion, wherever the gap is.
                array.reserve_gap(random() % 200);
            }
            break;
        }
        ExpectSame(array, model, step);
    }
}

TEST(EditObjectArray, IteratorsWalkTheObjectsInOrderAcrossTheGap) {
    CEditObjectArray array;
    for (size_t i = 0; i < 10; ++i) array.insert(i, Fake(i));
    // Leaves the gap in the middle.
    array.erase(4, 6);
    array.insert(4, Fake(100));
    const std::vector<CVelourEditObject*> expected = {Fake(0), Fake(1), Fake(2), Fake(3), Fake(100),
                                                      Fake(6), Fake(7), Fake(8), Fake(9)};
    std::vector<CVelourEditObject*> walked;
    for (CVelourEditObject* object : array) walked.push_back(object);
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(array.end() - array.begin(), 9);
    EXPECT_EQ(*(array.begin() + 5), Fake(6));
    EXPECT_EQ(std::find(array.begin(), array.end(), Fake(7)).Index(), 6u);
    EXPECT_EQ(std::find(array.begin(), array.end(), Fake(5)), array.end());
    EXPECT_EQ(array.front(), Fake(0));
    EXPECT_EQ(array.back(), Fake(9));
}

TEST(EditObjectArray, OutOfRangeIndexesAreRefusedOrClamped) {
    CEditObjectArray array;
    EXPECT_THROW(array.at(0), std::out_of_range);
    array.insert(0, Fake(0));
    EXPECT_THROW(array.at(1), std::out_of_range);
    // Past the end: appended, and a removal past the end stops at it.
    array.insert(50, Fake(1));
    EXPECT_TRUE(array == std::vector<CVelourEditObject*>({Fake(0), Fake(1)}));
    array.erase(1, 99);
    EXPECT_TRUE(array == std::vector<CVelourEditObject*>({Fake(0)}));
    array.erase(5, 9);
    array.erase(0, 0);
    EXPECT_EQ(array.size(), 1u);
}

}  // namespace
}  // namespace edit_test
