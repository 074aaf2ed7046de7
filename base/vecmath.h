// Small float vector and matrix types for colour work: a point, a 3x3 matrix and a three-lane
// vector padded to 16 bytes. Sums are evaluated left to right so results are reproducible.
#pragma once

struct kqfloat2 {
    float x;
    float y;

    constexpr bool operator==(const kqfloat2&) const = default;
};

// Nine floats in three rows of three, m[row][column].
struct kqfloat3x3 {
    float m[3][3];

    constexpr kqfloat3x3 transpose() const {
        return {{{m[0][0], m[1][0], m[2][0]},
                 {m[0][1], m[1][1], m[2][1]},
                 {m[0][2], m[1][2], m[2][2]}}};
    }

    constexpr bool operator==(const kqfloat3x3&) const = default;
};

// Matrix product: (a × b)[i][j] = a[i][0] b[0][j] + a[i][1] b[1][j] + a[i][2] b[2][j].
constexpr kqfloat3x3 operator*(const kqfloat3x3& a, const kqfloat3x3& b) {
    kqfloat3x3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

namespace nsKQVecMath {

// Three floats; the fourth lane pads the vector to 16 bytes and carries nothing.
struct alignas(16) kqfloat32x3 {
    float x;
    float y;
    float z;
    float w;

    constexpr kqfloat32x3() : x(0), y(0), z(0), w(0) {}
    constexpr kqfloat32x3(float x_, float y_, float z_) : x(x_), y(y_), z(z_), w(0) {}

    constexpr bool operator==(const kqfloat32x3& o) const {
        return x == o.x && y == o.y && z == o.z;
    }
};

constexpr kqfloat32x3 operator+(const kqfloat32x3& a, const kqfloat32x3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

constexpr kqfloat32x3 operator-(const kqfloat32x3& a, const kqfloat32x3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

constexpr kqfloat32x3 operator*(const kqfloat32x3& a, const kqfloat32x3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

constexpr kqfloat32x3 operator*(const kqfloat32x3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

constexpr kqfloat32x3 operator*(float s, const kqfloat32x3& a) {
    return {s * a.x, s * a.y, s * a.z};
}

constexpr kqfloat32x3 operator/(const kqfloat32x3& a, float s) {
    return {a.x / s, a.y / s, a.z / s};
}

// Row vector times matrix: out[j] = v.x m[0][j] + v.y m[1][j] + v.z m[2][j].
constexpr kqfloat32x3 operator*(const kqfloat32x3& v, const kqfloat3x3& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

}  // namespace nsKQVecMath
