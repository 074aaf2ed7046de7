#include <base/aligned.h>
#include <base/list.h>
#include <base/rect.h>
#include <base/vecmath.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace smalltypes_test {

using nsKQVecMath::kqfloat32x3;

static_assert(sizeof(kqfloat32x3) == 16 && alignof(kqfloat32x3) == 16);
static_assert(sizeof(kqfloat3x3) == 36);
static_assert(sizeof(kqlist_node) == 2 * sizeof(void*));

// Odd sizes so that the allocator's natural 16-byte alignment would not hide a fault.
struct Aligned16 : KQAlignedObject<16> {
    char data[23];
};

struct Aligned32 : KQAlignedObject<32> {
    virtual ~Aligned32() = default;
    char data[13];
};

struct Aligned32Derived : Aligned32 {
    int more[5];
};

template<class T>
void ExpectAlignedAllocations(size_t align) {
    std::vector<std::unique_ptr<T>> objs;
    for (int i = 0; i < 16; ++i) {
        objs.emplace_back(new T);
        EXPECT_EQ(reinterpret_cast<uintptr>(objs.back().get()) % align, 0u);
    }
}

TEST(KQAlignedObject, HeapObjectsAreAligned) {
    ExpectAlignedAllocations<Aligned16>(16);
    ExpectAlignedAllocations<Aligned32>(32);
    ExpectAlignedAllocations<Aligned32Derived>(32);

    // Deleting through a base pointer releases through the aligned allocator too.
    Aligned32* p = new Aligned32Derived;
    delete p;
}

TEST(KQRect, Emptiness) {
    struct Case {
        KQRect<int> r;
        bool empty;
    };
    const Case cases[] = {
        {{0, 0, 8, 4}, false},
        {{0, 0, 0, 4}, true},   // zero width
        {{0, 0, 8, 0}, true},   // zero height
        {{5, 0, 3, 4}, true},   // right left of left
        {{0, 5, 8, 3}, true},   // bottom above top
        {{-3, -2, -1, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.r.empty(), c.empty) << c.r.left << "," << c.r.top << "," << c.r.right << ","
                                        << c.r.bottom;
    }

    const KQRect<float> mirrored(110.0f, 0.0f, -10.0f, 100.0f);
    EXPECT_EQ(mirrored.width(), -120.0f);
    EXPECT_TRUE(mirrored.empty());
}

// Applies m to a column vector: the usual mathematical form.
kqfloat32x3 ApplyColumn(const kqfloat3x3& m, const kqfloat32x3& v) {
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
            m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}

TEST(KQVecMath, MatrixProductAndRowVectorForm) {
    // Small integers keep every product exact.
    const kqfloat3x3 t{{{1, 2, 0}, {0, 1, 3}, {4, 0, 1}}};
    const kqfloat3x3 s{{{2, 0, 1}, {1, 3, 0}, {0, 1, 2}}};
    const kqfloat3x3 ts = t * s;
    const kqfloat3x3 expected{{{4, 6, 1}, {1, 6, 6}, {8, 1, 6}}};
    EXPECT_EQ(ts, expected);

    // T × S applied to column vectors equals the row vector times the transposed product.
    const kqfloat32x3 v(3, -1, 2);
    const kqfloat32x3 column = ApplyColumn(t, ApplyColumn(s, v));
    EXPECT_EQ(v * ts.transpose(), column);
    EXPECT_EQ((v * t.transpose()) * s.transpose(), ApplyColumn(s, ApplyColumn(t, v)));
}

}  // namespace smalltypes_test
