#pragma once
// The world position of a transform, worked out again only when it can have changed.
//
// A world position is a function of nothing but the local poses along the chain from the
// transform up to its root, and every change of a transform's local pose or of its parent grows
// that transform's change count. So while the chain is made of the same transforms, each with the
// change count it had at the last read, Transform::position() would compute the very same value
// again, bit for bit: the remembered one is returned instead. Any move of the transform or of a
// parent, a new parent (which counts as a change of the child), or a longer or shorter chain
// makes the next read compute it afresh. Only pointers reached from the live transform are ever
// followed; the remembered ones are compared, never read through.
//
// For objects that stand still most of the time (a parked vehicle); chains longer than kLinks
// are not remembered.
#include <array>
#include <cstdint>

#include "platform/math.h"
#include "platform/object.h"

class WorldPositionCache {
public:
    static constexpr int kLinks = 4;

    // `t`'s world position now: the same value as t.position().
    [[nodiscard]] engine::Vector3 Of(const engine::Transform& t) {
        if (!Fresh(t)) Read(t);
        return position_;
    }

private:
    struct Link {
        const engine::Transform* transform = nullptr;
        std::uint32_t changes = 0;
    };

    [[nodiscard]] bool Fresh(const engine::Transform& t) const {
        if (links_ == 0) return false;
        const engine::Transform* cur = &t;
        for (int i = 0; i < links_; ++i, cur = cur->parent())
            if (cur != chain_[i].transform || cur->changeCount() != chain_[i].changes) return false;
        return cur == nullptr;  // the same root
    }

    void Read(const engine::Transform& t) {
        position_ = t.position();
        links_ = 0;
        int n = 0;
        for (const engine::Transform* cur = &t; cur; cur = cur->parent(), ++n) {
            if (n == kLinks) return;  // too deep to remember: read again next time
            chain_[n] = {cur, cur->changeCount()};
        }
        links_ = n;
    }

    std::array<Link, kLinks> chain_{};
    int links_ = 0;  // 0: nothing remembered
    engine::Vector3 position_;
};
