// Axis-aligned rectangle given by its edges. For integer rectangles right and bottom are
// exclusive; a rectangle whose right is left of its left (or bottom above its top) is empty.
#pragma once

template<class T>
struct KQRect {
    T left = T();
    T top = T();
    T right = T();
    T bottom = T();

    constexpr KQRect() = default;
    constexpr KQRect(T l, T t, T r, T b) : left(l), top(t), right(r), bottom(b) {}

    constexpr T width() const { return right - left; }
    constexpr T height() const { return bottom - top; }
    constexpr bool empty() const { return !(right > left) || !(bottom > top); }

    constexpr bool operator==(const KQRect&) const = default;
};
