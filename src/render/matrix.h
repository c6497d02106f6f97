#pragma once
// 4x4 matrices for drawing (column-major, as OpenGL takes them) and the camera's projection.
#include <array>
#include <cmath>

#include "platform/math.h"

namespace render {

struct Mat4 {
    // Starts as the identity, which TRS and View rely on for the cells they leave alone.
    // Translation sits in column 3, so at(0, 3) is m[12].
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // m[col * 4 + row]

    [[nodiscard]] float at(int row, int col) const { return m[static_cast<std::size_t>(col * 4 + row)]; }
    float& at(int row, int col) { return m[static_cast<std::size_t>(col * 4 + row)]; }

    Mat4 operator*(const Mat4& o) const {
        Mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, c);
                r.at(row, c) = s;
            }
        return r;
    }
    // The point transformed, divided by w (for projections).
    [[nodiscard]] engine::Vector3 Project(const engine::Vector3& p, float* wOut = nullptr) const {
        const float x = at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3);
        const float y = at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3);
        const float z = at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3);
        const float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
        if (wOut) *wOut = w;
        // A w of almost zero gives the point (0, 0, 0) instead of infinities. Negative w is still
        // divided, so with a Perspective matrix a caller must look at wOut to notice points behind
        // the camera.
        const float inv = std::fabs(w) > 1e-12f ? 1 / w : 0;
        return {x * inv, y * inv, z * inv};
    }

    // Translation * rotation * scale.
    static Mat4 TRS(const engine::Vector3& t, const engine::Quaternion& q, const engine::Vector3& s) {
        Mat4 r;
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        const float cols[3][3] = {
            {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
            {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
            {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)},
        };
        const float sc[3] = {s.x, s.y, s.z};
        for (int c = 0; c < 3; ++c)
            for (int row = 0; row < 3; ++row) r.at(row, c) = cols[c][row] * sc[c];
        r.at(0, 3) = t.x;
        r.at(1, 3) = t.y;
        r.at(2, 3) = t.z;
        return r;
    }
    // A point through the matrix (affine: no projection).
    [[nodiscard]] engine::Vector3 Point(const engine::Vector3& p) const {
        return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
                at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
                at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
    }
    // The inverse of an affine matrix (a placement with scale); a degenerate one gives identity.
    [[nodiscard]] Mat4 AffineInverse() const {
        const float a = at(0, 0), b = at(0, 1), c = at(0, 2), d = at(1, 0), e = at(1, 1), f = at(1, 2), g = at(2, 0),
                    h = at(2, 1), i = at(2, 2);
        const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
        Mat4 r;
        if (std::fabs(det) < 1e-12f) return r;
        const float k = 1 / det;
        const float inv[3][3] = {{(e * i - f * h) * k, (c * h - b * i) * k, (b * f - c * e) * k},
                                 {(f * g - d * i) * k, (a * i - c * g) * k, (c * d - a * f) * k},
                                 {(d * h - e * g) * k, (b * g - a * h) * k, (a * e - b * d) * k}};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) r.at(row, col) = inv[row][col];
            r.at(row, 3) = -(inv[row][0] * at(0, 3) + inv[row][1] * at(1, 3) + inv[row][2] * at(2, 3));
        }
        return r;
    }
    // The unit shape's x, y and z axes going to `x`, `y` and `z`, its origin to `origin`.
    static Mat4 FromAxes(const engine::Vector3& x, const engine::Vector3& y, const engine::Vector3& z,
                         const engine::Vector3& origin) {
        Mat4 r;
        const engine::Vector3 cols[4] = {x, y, z, origin};
        for (int col = 0; col < 4; ++col) {
            r.at(0, col) = cols[col].x;
            r.at(1, col) = cols[col].y;
            r.at(2, col) = cols[col].z;
        }
        return r;
    }
    static Mat4 Translate(const engine::Vector3& t) { return TRS(t, engine::Quaternion::identity(), engine::Vector3::one()); }
    static Mat4 Scale(const engine::Vector3& s) { return TRS({}, engine::Quaternion::identity(), s); }

    // A view matrix for a camera at `eye` with rotation `q`, looking along its +z (left-handed,
    // y up, as the scene's transforms are) into OpenGL's right-handed eye space (looking along -z).
    static Mat4 View(const engine::Vector3& eye, const engine::Quaternion& q) {
        const engine::Vector3 right = q * engine::Vector3::right();
        const engine::Vector3 up = q * engine::Vector3::up();
        const engine::Vector3 fwd = q * engine::Vector3::forward();
        Mat4 r;
        // The axes become rows because the inverse of a rotation is its transpose. Negating fwd
        // puts points ahead at negative z: for an unrotated camera at (0, 0, -10), the world
        // origin lands at z = -10. This mirrors the space, so triangle winding is reversed.
        const engine::Vector3 rows[3] = {right, up, fwd * -1.0f};
        for (int row = 0; row < 3; ++row) {
            r.at(row, 0) = rows[row].x;
            r.at(row, 1) = rows[row].y;
            r.at(row, 2) = rows[row].z;
            r.at(row, 3) = -engine::Vector3::Dot(rows[row], eye);
        }
        return r;
    }
    static Mat4 Perspective(float fovYDeg, float aspect, float zNear, float zFar) {
        // Dividing by 360 halves the angle as well as converting it to radians; 60 degrees gives 1
        // / tan(30°), about 1.73.
        const float f = 1.0f / std::tan(fovYDeg * 3.14159265f / 360.0f);
        Mat4 r;
        // The identity must be cleared, or the 1 left in the last cell would make w equal 1 - z
        // instead of -z.
        r.m.fill(0);
        r.at(0, 0) = f / aspect;
        r.at(1, 1) = f;
        // These two cells map the near plane to depth -1 and the far plane to 1 after the divide;
        // zNear and zFar must differ.
        r.at(2, 2) = (zFar + zNear) / (zNear - zFar);
        r.at(2, 3) = 2 * zFar * zNear / (zNear - zFar);
        r.at(3, 2) = -1;
        return r;
    }
};

}  // namespace render
