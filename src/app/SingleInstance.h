#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLockFile;
class QSocketNotifier;

namespace tarvolin {

class AppDelegate;
class ControlInterface;
class ControlObject;

/**
 * One launcher per user. With a session bus (on Linux) the well-known bus name decides: the bus
 * releases it when its owner ends, however it ends. Without one (and on macOS) a lock file in the
 * user's runtime folder decides, and a local socket beside it carries the second launcher's request;
 * a lock left by a launcher that died is taken over. Either way a second launcher asks the first to
 * show its Preferences window.
 */
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role { First, Second, Alone };

    SingleInstance();
    ~SingleInstance() override;

    /// First when this launcher is the user's only one, Second when another runs, Alone when
    /// neither a bus nor a lock can tell.
    Role claim();
    /// Asks the launcher that came first to show its Preferences window.
    bool askFirstToShowPreferences();
    /// Calls a method of the first launcher's control interface and waits for its answer: nothing
    /// when it was done, else why not. Only the bus carries such requests.
    std::optional<QString> askFirstTo(const char* method);
    /// Hands requests (and, on the bus, the control interface) to the launcher.
    void attach(AppDelegate& delegate);

    /// The lock path's files, in the user's runtime folder; empty when there is no usable folder.
    static QString lockFilePath();
    static QString socketPath();

Q_SIGNALS:
    void preferencesRequested();

private:
    Role claimBusName();
    Role claimLock();
    bool askOverBus();
    bool askOverSocket();
    struct Connection;
    void listen();
    void onConnection();
    void answer(Connection* connection);
    void close(Connection* connection);

    bool onBus_ = false;
    std::unique_ptr<ControlObject> exported_; ///< the object at the launcher's bus path
    ControlInterface* control_ = nullptr;
    std::unique_ptr<QLockFile> lock_;
    int listening_ = -1;
    std::unique_ptr<QSocketNotifier> listener_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

} // namespace tarvolin
