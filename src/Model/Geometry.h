// Points, sizes and rectangles of 64-bit floats, as stored documents and the
// geometry helpers use them. No coordinate convention is implied: each user
// states its own (normalised, y-up preview space, global screen points...).
#pragma once

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The same rectangle with a non-negative width and height.
inline Rect standardized(const Rect& rect)
{
    Rect result = rect;
    if (result.size.width < 0) {
        result.origin.x += result.size.width;
        result.size.width = -result.size.width;
    }
    if (result.size.height < 0) {
        result.origin.y += result.size.height;
        result.size.height = -result.size.height;
    }
    return result;
}

// Rectangle equality that, like the platform's, compares the standardized
// rectangles: (1, 1, -1, -1) equals (0, 0, 1, 1).
inline bool rectsEqual(const Rect& a, const Rect& b)
{
    return standardized(a) == standardized(b);
}
