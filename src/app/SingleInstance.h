#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace tarvolin {

class AppDelegate;
class ControlInterface;
class ControlObject;

/**
 * One launcher per user. With a session bus (on Linux) the well-known bus name decides: the bus
 * releases it when its owner ends, however it ends. Without one (and on macOS) a lock in a folder of
 * the user's own decides (the runtime folder on Linux, one in the per-user temporary folder on macOS),
 * and a local socket beside it carries the second launcher's request. The lock is the kernel's
 * (flock), so it goes with its process however that ends, and it holds on whatever can be opened at
 * its path: a file, an unchangeable file, a folder. Each launcher takes a second lock file as well,
 * and a second socket path serves when the first is taken by something else; something that cannot
 * be opened at one path so never makes two launchers or none. Either way a second launcher asks the
 * first to show its Preferences window.
 */
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role { First, Second, Alone };
    /// Whether the session bus is asked first (where there is one) or the lock alone decides.
    enum class Means { BusWhereThere, LockOnly };

    explicit SingleInstance(Means means = Means::BusWhereThere);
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

    /// The lock's and the socket's paths, in the user's private folder, the usual one first; empty
    /// when there is no usable folder.
    static QStringList lockFilePaths();
    static QStringList socketPaths();
    static QString lockFilePath();
    static QString socketPath();

Q_SIGNALS:
    void preferencesRequested();

private:
    Role claimBusName();
    Role claimLock();
    bool askOverBus();
    bool askOverSocket(int patienceMs);
    struct Connection;
    void listen();
    void onConnection();
    void answer(Connection* connection);
    void close(Connection* connection);

    const Means means_;
    bool onBus_ = false;
    std::unique_ptr<ControlObject> exported_; ///< the object at the launcher's bus path
    ControlInterface* control_ = nullptr;
    std::vector<int> locks_; ///< the lock files this launcher holds
    int listening_ = -1;
    QString listeningPath_;
    std::unique_ptr<QSocketNotifier> listener_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

} // namespace tarvolin
