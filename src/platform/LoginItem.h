#pragma once

#include <QString>

#include <memory>

namespace tarvolin {

/// Whether the desktop starts this launcher when the user logs in. The desktop's own mechanism
/// holds the state (an XDG autostart entry, the system's login items); nothing is copied into our
/// settings, so a change made outside the launcher shows at once.
class LoginItem {
public:
    enum class State {
        Off,     ///< nothing of ours starts at login
        On,      ///< this launcher starts at login
        Foreign, ///< the place of our entry is held by something that starts another program
    };

    virtual ~LoginItem() = default;

    virtual State state() = 0;
    /// Turns starting at login on or off. False, with `error` set to a sentence for the user, when
    /// the desktop refused or the place is held by a foreign entry (which is never overwritten or
    /// removed); the state is then what state() reads.
    virtual bool setEnabled(bool enabled, QString* error) = 0;
};

/// The login item of the running launcher, in the desktop's own mechanism; each platform's backend
/// defines it once.
std::unique_ptr<LoginItem> makeLoginItem();

} // namespace tarvolin
