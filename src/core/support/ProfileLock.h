#pragma once

#include <QString>

#include <optional>

// One running instance per profile: two instances writing one transcript would lose each
// other's segments. The lock is an advisory lock on a file in the profile's support folder,
// held for the life of this object; the system drops it when its process ends in any way, so a
// crashed instance never blocks the next start. A folder where no lock can be made at all (read
// only) blocks nothing either: it cannot hold a transcript to lose.
class ProfileLock {
public:
    ProfileLock();
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    bool isHeld() const { return held_; }
    // Another running instance holds the profile.
    bool isHeldElsewhere() const { return heldElsewhere_; }
    // That instance's process, where it can be told.
    std::optional<qint64> holder() const { return holder_; }

    static QString lockFile();

private:
    int descriptor_ = -1;
    bool held_ = false;
    bool heldElsewhere_ = false;
    std::optional<qint64> holder_;
};
