#pragma once

#include <QObject>

namespace tarvolin {

/**
 * One launcher per user, through a well-known name on the session bus. The bus releases the name
 * when its owner ends, however it ends, so a crashed launcher never blocks the next one.
 */
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.halvex.TarvolinLauncher")
public:
    enum class Role { First, Second, Alone };

    static constexpr const char* serviceName = "org.halvex.TarvolinLauncher";
    static constexpr const char* objectPath = "/org/halvex/TarvolinLauncher";

    /// Takes the name: First when it was free, Second when another launcher holds it, Alone when
    /// there is no session bus to ask.
    Role claim();
    /// Asks the launcher that holds the name to show its Preferences window.
    bool askFirstToShowPreferences();

public Q_SLOTS:
    Q_SCRIPTABLE void ShowPreferences();

Q_SIGNALS:
    void preferencesRequested();
};

} // namespace tarvolin
