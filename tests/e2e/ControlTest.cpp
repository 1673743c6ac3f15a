// The launcher's control interface on a real session bus, and one launcher per user without a bus,
// with the real binary on a virtual desktop, real product folders and real services.
#include "core/Prefs.h"
#include "core/SettingsKeys.h"
#include "e2e/Desktop.h"
#include "platform/ProcessGroup.h"
#include "support/DesktopEntries.h"
#include "support/Listener.h"
#include "support/PrivateBus.h"
#include "support/Processes.h"
#include "support/ProductFolder.h"
#include "support/Wait.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using test::ProductFolder;
using test::waitFor;

const QString service = QStringLiteral("org.halvex.TarvolinLauncher");
const QString path = QStringLiteral("/org/halvex/TarvolinLauncher");
const QString interface = QStringLiteral("org.halvex.TarvolinLauncher");
const QByteArray properties = "MAIN_URL=http\\://127.0.0.1\\:8765/tarvolin/\n"
                              "MAIN_SCHEDULER_URL=http\\://127.0.0.1\\:8765/scheduler/\n";

QString error(const char* name) {
    return interface + QStringLiteral(".Error.") + QLatin1String(name);
}

/// Calls a method of the launcher and waits for its answer: the reply, or the error's name.
QDBusMessage callLauncher(const QString& method, const QString& ofInterface = interface,
                          const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, ofInterface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 60000);
}

QVariant launcherProperty(const char* name) {
    const QDBusMessage reply = callLauncher(QStringLiteral("Get"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                            {interface, QLatin1String(name)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

std::optional<bool> serviceRunning() {
    const QVariant value = launcherProperty("ServiceRunning");
    return value.isValid() ? std::optional(value.toBool()) : std::nullopt;
}

QString serviceState() {
    return launcherProperty("ServiceState").toString();
}

/// Every PropertiesChanged of the launcher's interface that carries ServiceRunning, in order, and
/// every one that carries ServiceState.
class ServiceRunningSignals : public QObject {
    Q_OBJECT
public:
    ServiceRunningSignals() {
        QDBusConnection::sessionBus().connect(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("PropertiesChanged"), this,
                                              SLOT(changed(QString, QVariantMap, QStringList)));
    }
    std::vector<bool> values;
    /// Every ServiceState announced, in order.
    QStringList states;

public Q_SLOTS:
    void changed(const QString& changedInterface, const QVariantMap& changedProperties, const QStringList&) {
        if (changedInterface != interface)
            return;
        if (changedProperties.contains(QStringLiteral("ServiceRunning")))
            values.push_back(changedProperties.value(QStringLiteral("ServiceRunning")).toBool());
        if (changedProperties.contains(QStringLiteral("ServiceState")))
            states << changedProperties.value(QStringLiteral("ServiceState")).toString();
    }
};

class ControlInterface : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.isReady()) << "no X server or tray host";
        qputenv("TARVOLIN_TEST_RECORD", record().toLocal8Bit());
        browsers.addBrowser(QStringLiteral("firefox-esr.desktop"));
        browsers.index();
    }
    QString record() const { return scratch.filePath(QStringLiteral("record")); }
    /// Makes the service (listen.sh) serve on a port of its own; returns the port.
    quint16 listenOnAPort() {
        listeningPort = test::freePort();
        qputenv("TARVOLIN_TEST_LISTENER", test::listenerProgram().toLocal8Bit());
        qputenv("TARVOLIN_TEST_LISTEN_ARGS", test::listenerArguments(listeningPort, test::Listener::Mode::Http, 0ms,
                                                                     scratch.filePath(QStringLiteral("listener.log")))
                                                 .toLocal8Bit());
        return listeningPort;
    }
    quint16 listeningPort = 0;
    void store(const QString& folder) { Prefs().setValue(folder, keys::tarvolinBasePath); }
    bool startAndWaitForTheName() {
        return launcher.start() &&
               waitFor([] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(service).value(); });
    }
    QStringList opened() const {
        QStringList addresses;
        for (const QString& line : browsers.log())
            if (line.startsWith(QLatin1String("arg ")))
                addresses << line.mid(4);
        return addresses;
    }
    bool serviceEntryReads(const QString& title) {
        return waitFor(
            [&] {
                const auto entries = launcher.menu();
                return entries && std::any_of(entries->begin(), entries->end(),
                                              [&](const e2e::MenuEntry& e) { return e.label == title; });
            },
            15s);
    }

    QTemporaryDir scratch;
    e2e::Desktop desktop;
    test::DesktopEntries browsers;
    e2e::Launcher launcher{desktop};
};

TEST_F(ControlInterface, IsIntrospectableWithEveryMethodAndTheReadOnlyProperty) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, false});
    store(folder.path());
    ASSERT_TRUE(startAndWaitForTheName());
    const QDBusMessage reply =
        callLauncher(QStringLiteral("Introspect"), QStringLiteral("org.freedesktop.DBus.Introspectable"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QString xml = reply.arguments().constFirst().toString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<interface name=\"org.halvex.TarvolinLauncher\">"))) << xml.toStdString();
    for (const char* method : {"StartService", "StopService", "OpenTarvolin", "OpenRunner", "OpenScheduler",
                               "ShowPreferences", "ShowConsole", "Quit"})
        EXPECT_TRUE(xml.contains(QStringLiteral("<method name=\"%1\">").arg(QLatin1String(method)))) << method;
    EXPECT_TRUE(xml.contains(QStringLiteral("<property name=\"ServiceRunning\" type=\"b\" access=\"read\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<property name=\"ServiceState\" type=\"s\" access=\"read\"/>")));
    // Read-only: a write is refused.
    const QDBusMessage set =
        callLauncher(QStringLiteral("Set"), QStringLiteral("org.freedesktop.DBus.Properties"),
                     {interface, QStringLiteral("ServiceRunning"), QVariant::fromValue(QDBusVariant(true))});
    EXPECT_EQ(set.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(serviceRunning(), false);
    EXPECT_EQ(serviceState(), QStringLiteral("stopped"));
}

TEST_F(ControlInterface, TheMenusRulesHoldAsNamedErrors) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, false}); // no Runner client
    store(folder.path());
    ASSERT_TRUE(startAndWaitForTheName());
    for (const char* method : {"OpenTarvolin", "OpenRunner", "OpenScheduler"})
        EXPECT_EQ(callLauncher(QLatin1String(method)).errorName(), error("NotRunning")) << method;
    // A shortcut's caller seldom shows errors: the user is told as well, once for each refusal.
    std::vector<QStringList> told;
    EXPECT_TRUE(waitFor([&] { return (told = launcher.alerts()).size() == 3; }, 15s));
    for (const QStringList& notice : told)
        EXPECT_TRUE(notice.contains(QStringLiteral(
            "The Tarvolin service is not running. Start it from the Tarvolin Launcher menu, then try again.")))
            << qPrintable(notice.join(u'|'));
    for (std::size_t left = told.size(); left > 0; --left) {
        ASSERT_TRUE(launcher.dismissAlert());
        ASSERT_TRUE(waitFor([&] { return launcher.alerts().size() == left - 1; }));
    }

    ASSERT_EQ(callLauncher(QStringLiteral("StartService")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(callLauncher(QStringLiteral("OpenRunner")).errorName(), error("NoRunner"));
    EXPECT_EQ(callLauncher(QStringLiteral("StartService")).type(), QDBusMessage::ReplyMessage); // already running
    ASSERT_EQ(callLauncher(QStringLiteral("StopService")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(callLauncher(QStringLiteral("StopService")).type(), QDBusMessage::ReplyMessage); // already stopped

    folder.remove(QStringLiteral("/runTarvolin.command"));
    EXPECT_EQ(callLauncher(QStringLiteral("StartService")).errorName(), error("NoFolder"));
    EXPECT_EQ(serviceRunning(), false);
    EXPECT_TRUE(launcher.children().empty());
    EXPECT_TRUE(browsers.log().isEmpty());
    EXPECT_TRUE(launcher.alerts().empty()); // the caller hears of it, the user is not interrupted
}

// An Open method replies success only when the desktop took the address; else the error says why,
// in the words the user is told.
TEST_F(ControlInterface, AnOpenThatFailsRepliesOpenFailedWithTheReason) {
    ProductFolder folder({QStringLiteral("listen.sh"),
                          "MAIN_URL=http\\://127.0.0.1\\:" + QByteArray::number(listenOnAPort()) +
                              "/tarvolin/\n"
                              "MAIN_SCHEDULER_URL=http\\://127.0.0.1\\:99999/scheduler/\n",
                          false});
    store(folder.path());
    Prefs().setValue(QStringLiteral("Chrome"), keys::optionClientBrowser); // not installed here
    ASSERT_TRUE(startAndWaitForTheName());
    ASSERT_EQ(callLauncher(QStringLiteral("StartService")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitFor([&] { return serviceState() == QStringLiteral("running"); })); // an Open waits till then

    const QDBusMessage notInstalled = callLauncher(QStringLiteral("OpenTarvolin"));
    EXPECT_EQ(notInstalled.errorName(), error("OpenFailed"));
    EXPECT_EQ(notInstalled.errorMessage(),
              QStringLiteral("http://127.0.0.1:%1/tarvolin/ could not be opened: Chrome, the browser chosen in "
                             "Preferences, is not installed. Choose another browser there, or \"Default browser\".")
                  .arg(listeningPort));
    const QDBusMessage unreachable = callLauncher(QStringLiteral("OpenScheduler"));
    EXPECT_EQ(unreachable.errorName(), error("OpenFailed"));
    EXPECT_TRUE(unreachable.errorMessage().startsWith(
        QStringLiteral("http://127.0.0.1:99999/scheduler/ could not be opened: its port is larger than 65535")))
        << qPrintable(unreachable.errorMessage());
    std::vector<QStringList> told;
    EXPECT_TRUE(waitFor([&] { return (told = launcher.alerts()).size() == 2; }, 15s)); // the user too
    EXPECT_TRUE(browsers.log().isEmpty());
}

TEST_F(ControlInterface, AnOpenWithoutAnAddressRepliesOpenFailed) {
    ProductFolder folder({QStringLiteral("listen.sh"),
                          "MAIN_URL=http\\://127.0.0.1\\:" + QByteArray::number(listenOnAPort()) + "/tarvolin/\n",
                          false});
    store(folder.path());
    ASSERT_TRUE(startAndWaitForTheName());
    ASSERT_EQ(callLauncher(QStringLiteral("StartService")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitFor([&] { return serviceState() == QStringLiteral("running"); }));
    const QDBusMessage none = callLauncher(QStringLiteral("OpenScheduler"));
    EXPECT_EQ(none.errorName(), error("OpenFailed"));
    EXPECT_EQ(none.errorMessage(),
              QStringLiteral("No address is known for this client: the product's properties file gives none."));
    EXPECT_EQ(callLauncher(QStringLiteral("OpenTarvolin")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitFor(
        [&] { return opened() == QStringList{QStringLiteral("http://127.0.0.1:%1/tarvolin/").arg(listeningPort)}; }));
}

TEST_F(ControlInterface, EachMethodDoesWhatItsMenuEntryDoesAndThePropertyFollowsTheService) {
    // The service serves its address itself, so that it becomes ready.
    const quint16 port = test::freePort();
    qputenv("TARVOLIN_TEST_LISTENER", test::listenerProgram().toLocal8Bit());
    qputenv("TARVOLIN_TEST_LISTEN_ARGS", test::listenerArguments(port, test::Listener::Mode::Http, 0ms,
                                                                 scratch.filePath(QStringLiteral("listener.log")))
                                             .toLocal8Bit());
    const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    ProductFolder folder({QStringLiteral("family-listening.sh"),
                          QByteArray(properties).replace("8765", QByteArray::number(port)), true});
    store(folder.path());
    ASSERT_TRUE(startAndWaitForTheName());
    ServiceRunningSignals announced;
    EXPECT_EQ(serviceRunning(), false);

    ASSERT_EQ(callLauncher(QStringLiteral("StartService")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(serviceRunning(), true);
    EXPECT_TRUE(waitFor([&] { return announced.values == std::vector<bool>{true}; }));
    EXPECT_TRUE(serviceEntryReads(QStringLiteral("Stop Service")));
    EXPECT_TRUE(waitFor([&] { return serviceState() == QStringLiteral("running"); }));
    EXPECT_TRUE(waitFor([&] { return announced.states.size() >= 2; }));
    EXPECT_EQ(announced.states, (QStringList{QStringLiteral("starting"), QStringLiteral("running")}));
    ASSERT_TRUE(waitFor([&] { return !test::firstLine(record()).isEmpty(); }, 15s)); // written last
    const pid_t firstShell = test::firstLine(record()).toInt();

    for (const char* method : {"OpenTarvolin", "OpenRunner", "OpenScheduler"})
        EXPECT_EQ(callLauncher(QLatin1String(method)).type(), QDBusMessage::ReplyMessage) << method;
    const QStringList expected{base + QStringLiteral("tarvolin/"), base + QStringLiteral("runner/"),
                               base + QStringLiteral("scheduler/")};
    EXPECT_TRUE(waitFor([&] { return opened().size() >= expected.size(); }));
    // Each opening is a browser process of its own: they may write down their address in any order.
    QStringList seen = opened();
    seen.sort();
    QStringList wanted = expected;
    wanted.sort();
    EXPECT_EQ(seen, wanted);

    // The reply comes once the service's whole group has ended.
    ASSERT_EQ(callLauncher(QStringLiteral("StopService")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(procgroup::liveMembers(firstShell).empty());
    EXPECT_EQ(serviceRunning(), false);
    EXPECT_TRUE(waitFor([&] { return announced.values == std::vector<bool>{true, false}; }));
    EXPECT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));

    // A service that ends by itself.
    QFile::remove(record());
    ASSERT_EQ(callLauncher(QStringLiteral("StartService")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitFor([&] { return !test::firstLine(record()).isEmpty(); }, 15s));
    ::kill(pid_t(test::firstLine(record()).toInt()), SIGKILL);
    EXPECT_TRUE(waitFor([&] { return announced.values == std::vector<bool>{true, false, true, false}; }));
    EXPECT_EQ(serviceRunning(), false);
    EXPECT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));

    EXPECT_FALSE(launcher.windowShowing(QStringLiteral("Preferences")));
    ASSERT_EQ(callLauncher(QStringLiteral("ShowPreferences")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Preferences")); }));

    EXPECT_FALSE(launcher.windowShowing(QStringLiteral("Tarvolin Service Console")));
    ASSERT_EQ(callLauncher(QStringLiteral("ShowConsole")).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Tarvolin Service Console")); }));

    // Quit answers, then stops the service and ends the launcher.
    QFile::remove(record());
    ASSERT_EQ(callLauncher(QStringLiteral("StartService")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitFor([&] { return !test::firstLine(record()).isEmpty(); }, 15s));
    const pid_t lastShell = test::firstLine(record()).toInt();
    EXPECT_EQ(callLauncher(QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(launcher.process().waitForFinished(30000));
    EXPECT_EQ(launcher.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.process().exitCode(), 0);
    EXPECT_TRUE(procgroup::liveMembers(lastShell).empty());
}

// A stop runs beside the event loop: during its grace period the launcher answers at once, the
// service is "stopping", a start is refused, and every StopService is answered once the group has
// ended. A Quit meanwhile quits when the stop has ended.
TEST_F(ControlInterface, DuringAStopTheLauncherAnswersAndRefusesAStart) {
    // Nothing answers at the address: the service is "starting" until the stop.
    ProductFolder folder({QStringLiteral("stubborn-child.sh"),
                          QByteArray(properties).replace("8765", QByteArray::number(test::freePort())), false});
    store(folder.path());
    ASSERT_TRUE(startAndWaitForTheName());
    ServiceRunningSignals announced;
    const auto stopCall = [] {
        return QDBusConnection::sessionBus().asyncCall(
            QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("StopService")), 60000);
    };

    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit during the stop" : "stop only");
        QFile::remove(record());
        QFile::remove(record() + QStringLiteral(".background"));
        announced.states.clear();
        ASSERT_EQ(callLauncher(QStringLiteral("StartService")).type(), QDBusMessage::ReplyMessage);
        ASSERT_TRUE(waitFor([&] { return !test::firstLine(record()).isEmpty(); }, 15s));
        const pid_t shell = test::firstLine(record()).toInt();
        const QString background = record() + QStringLiteral(".background");
        ASSERT_TRUE(waitFor([&] { return !test::firstLine(background).isEmpty(); }));
        const pid_t stubborn = test::firstLine(background).toInt();

        QDBusPendingCall stop = stopCall();
        // The shell ends on SIGTERM; its child ignores it and keeps the service stopping for the grace.
        ASSERT_TRUE(waitFor([&] { return !test::alive(shell); }, 15s));
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(serviceState(), QStringLiteral("stopping"));
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_EQ(serviceRunning(), false);
        timer.restart();
        const auto entries = launcher.menu();
        EXPECT_LT(timer.elapsed(), 1000);
        ASSERT_TRUE(entries.has_value());
        EXPECT_TRUE(std::any_of(entries->begin(), entries->end(),
                                [](const e2e::MenuEntry& e) { return e.label == QLatin1String("Stop Service"); }));
        for (const e2e::MenuEntry& entry : *entries)
            if (entry.label == QLatin1String("Stop Service") || entry.label.startsWith(QLatin1String("Open ")))
                EXPECT_FALSE(entry.enabled) << qPrintable(entry.label);
        EXPECT_EQ(callLauncher(QStringLiteral("StartService")).errorName(), error("Stopping"));
        EXPECT_EQ(callLauncher(QStringLiteral("OpenTarvolin")).errorName(), error("Stopping"));
        EXPECT_TRUE(test::alive(stubborn));
        EXPECT_FALSE(stop.isFinished());

        if (quit) {
            ASSERT_EQ(callLauncher(QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
            ASSERT_TRUE(launcher.process().waitForFinished(30000));
            EXPECT_EQ(launcher.process().exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(launcher.process().exitCode(), 0);
            EXPECT_FALSE(test::alive(stubborn));
            EXPECT_TRUE(procgroup::liveMembers(shell).empty());
            break;
        }
        QDBusPendingCall second = stopCall(); // during the stop: answered when it has ended, as the first
        stop.waitForFinished();
        EXPECT_FALSE(stop.isError()) << qPrintable(stop.error().message());
        second.waitForFinished();
        EXPECT_FALSE(second.isError()) << qPrintable(second.error().message());
        EXPECT_FALSE(test::alive(stubborn));
        EXPECT_TRUE(procgroup::liveMembers(shell).empty());
        EXPECT_EQ(serviceState(), QStringLiteral("stopped"));
        EXPECT_TRUE(waitFor([&] {
            return announced.states ==
                   QStringList{QStringLiteral("starting"), QStringLiteral("stopping"), QStringLiteral("stopped")};
        })) << qPrintable(announced.states.join(u' '));
        EXPECT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));
    }
}

TEST_F(ControlInterface, AStartWhereSomethingAlreadyAnswersFailsWithAddressInUse) {
    const quint16 port = test::freePort();
    ProductFolder folder(
        {QStringLiteral("record.sh"), QByteArray(properties).replace("8765", QByteArray::number(port)), false});
    store(folder.path());
    ASSERT_TRUE(startAndWaitForTheName());
    ServiceRunningSignals announced;
    {
        test::Listener other(port, test::Listener::Mode::Silent);
        ASSERT_TRUE(other.waitListening());
        const QDBusMessage refused = callLauncher(QStringLiteral("StartService"));
        EXPECT_EQ(refused.errorName(), error("AddressInUse"));
        EXPECT_TRUE(refused.errorMessage().contains(QStringLiteral("already answering")));
        EXPECT_EQ(serviceState(), QStringLiteral("stopped"));
        EXPECT_FALSE(QFile::exists(record()));
        EXPECT_TRUE(launcher.alerts().empty()); // the caller is told, not the user
    }
    // Once the address is free the start goes ahead; the service never answers, so it stays starting.
    ASSERT_EQ(callLauncher(QStringLiteral("StartService")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(serviceState(), QStringLiteral("starting"));
    EXPECT_EQ(serviceRunning(), true);
    EXPECT_TRUE(waitFor([&] { return QFile::exists(record()); }));
    ASSERT_EQ(callLauncher(QStringLiteral("StopService")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(serviceState(), QStringLiteral("stopped"));
    // The refused start was "starting" while it looked at the address; the stop is "stopping" until the
    // service's group has ended.
    const QStringList expected{QStringLiteral("starting"), QStringLiteral("stopped"), QStringLiteral("starting"),
                               QStringLiteral("stopping"), QStringLiteral("stopped")};
    EXPECT_TRUE(waitFor([&] { return announced.states.size() >= expected.size(); }));
    EXPECT_EQ(announced.states, expected);
}

// Requests that come while an alert is up raise it: no more windows, no deeper modal loops, and the
// launcher still quits on SIGTERM.
TEST_F(ControlInterface, RequestsWhileAnAlertIsUpRaiseItAndSigtermStillQuits) {
    ASSERT_TRUE(startAndWaitForTheName()); // no folder stored: it warns as it starts
    ASSERT_TRUE(waitFor([&] { return launcher.alerts().size() == 1; }, 15s));

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("ShowPreferences"));
    std::vector<QDBusPendingCall> calls;
    for (int i = 0; i < 100; ++i) // the test's bus allows a connection 128 calls awaiting replies
        calls.push_back(QDBusConnection::sessionBus().asyncCall(call, 60000));
    for (QDBusPendingCall& each : calls) {
        each.waitForFinished();
        ASSERT_FALSE(each.isError()) << each.error().message().toStdString(); // none waits for the user
    }
    EXPECT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Preferences")); }));
    EXPECT_EQ(launcher.runSecond(), 0);
    EXPECT_EQ(launcher.alerts().size(), 1u);

    ::kill(pid_t(launcher.pid()), SIGTERM);
    ASSERT_TRUE(launcher.process().waitForFinished(20000));
    EXPECT_EQ(launcher.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.process().exitCode(), 0);
}

// A named pipe where the settings file belongs: the launcher opens nothing that waits, tells the user,
// answers a second start and SIGTERM, and leaves the pipe as it was.
TEST_F(ControlInterface, ANamedPipeForASettingsFileNeitherHoldsTheLauncherNorIsWrittenOver) {
    const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Halvex/TarvolinLauncher.conf");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    QFile::remove(settings);
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);

    ASSERT_TRUE(startAndWaitForTheName());
    std::vector<QStringList> alerts;
    ASSERT_TRUE(waitFor([&] { return (alerts = launcher.alerts()).size() == 1; }, 15s));
    const QString told = alerts[0].join(u'|');
    EXPECT_TRUE(told.contains(QStringLiteral("Tarvolin Launcher cannot read its settings."))) << told.toStdString();
    EXPECT_TRUE(told.contains(settings + QStringLiteral(" is a named pipe, not a file"))) << told.toStdString();
    EXPECT_EQ(launcher.runSecond(), 0);
    EXPECT_EQ(serviceRunning(), false); // the bus is answered meanwhile

    ::kill(pid_t(launcher.pid()), SIGTERM);
    ASSERT_TRUE(launcher.process().waitForFinished(20000));
    EXPECT_EQ(launcher.process().exitCode(), 0);
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(settings).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)); // still the pipe, nothing written over it
    QFile::remove(settings);
}

// One launcher per user on a desktop without a session bus. Without the accessibility bus the
// launcher's windows are read from the X server.
class WithoutSessionBus : public ControlInterface, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        ControlInterface::SetUp();
        withoutBus(launcher);
    }
    void withoutBus(e2e::Launcher& l) {
        l.setAccessibility(false);
        const char* address = GetParam();
        l.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                         *address ? std::optional(QString::fromLatin1(address)) : std::nullopt);
    }
    /// How many alerts of that launcher are on screen (an alert is titled with the launcher's name).
    int alertsOnScreen(qint64 pid) const { return windowsOnScreen(pid, QStringLiteral("^Tarvolin Launcher$")); }
    bool preferencesOnScreen(qint64 pid) const { return windowsOnScreen(pid, QStringLiteral("^Preferences")) == 1; }
    /// How many windows of that launcher whose title matches are on screen.
    int windowsOnScreen(qint64 pid, const QString& title) const {
        QProcess search;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), desktop.display());
        search.setProcessEnvironment(environment);
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), title});
        if (!search.waitForFinished(10000))
            return -1;
        const QByteArray found = search.readAllStandardOutput().trimmed();
        return found.isEmpty() ? 0 : int(found.count('\n')) + 1;
    }
    /// Whether the launcher's alert is stacked above its Preferences window. Without a window manager
    /// the X server's own order is the one on screen, which xwininfo lists topmost first.
    bool alertAbovePreferences() const {
        QProcess tree;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), desktop.display());
        tree.setProcessEnvironment(environment);
        tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
        if (!tree.waitForFinished(10000))
            return false;
        int alert = -1;
        int preferences = -1;
        const QList<QByteArray> lines = tree.readAllStandardOutput().split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (alert < 0 && lines[i].contains("\"Tarvolin Launcher\": (\"tarvolin-launcher\""))
                alert = i;
            if (preferences < 0 && lines[i].contains("\"Preferences"))
                preferences = i;
        }
        return alert >= 0 && preferences >= 0 && alert < preferences;
    }
    static QString lockFile() {
        return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/tarvolin-launcher.lock");
    }
};

TEST_P(WithoutSessionBus, ASecondLauncherAsksTheFirstAndAStaleLockNeverBlocks) {
    // No folder stored: a launcher warns as it starts, and its Preferences window comes up only once
    // that alert is dismissed. A request for Preferences raises the alert and brings up the window.
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return alertsOnScreen(launcher.pid()) == 1; }, 15s));
    EXPECT_FALSE(preferencesOnScreen(launcher.pid()));
    EXPECT_EQ(test::firstLine(lockFile()), QString::number(launcher.pid()));
    EXPECT_EQ(launcher.runSecond(), 0);
    EXPECT_TRUE(waitFor([&] { return preferencesOnScreen(launcher.pid()); }, 15s));
    EXPECT_TRUE(waitFor([&] { return alertAbovePreferences(); })); // both to the front, the alert on top
    EXPECT_EQ(launcher.runSecond(), 0);
    EXPECT_EQ(alertsOnScreen(launcher.pid()), 1); // the same alert, raised, not another one

    // A launcher that dies without a word leaves its lock and socket behind; the next one takes over.
    ::kill(pid_t(launcher.pid()), SIGKILL);
    ASSERT_TRUE(launcher.process().waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(lockFile()));
    e2e::Launcher next{desktop};
    withoutBus(next);
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(waitFor([&] { return alertsOnScreen(next.pid()) == 1; }, 15s)); // it runs as the first
    EXPECT_EQ(test::firstLine(lockFile()), QString::number(next.pid()));
    EXPECT_EQ(next.runSecond(), 0);
    EXPECT_TRUE(waitFor([&] { return preferencesOnScreen(next.pid()); }, 15s));
    EXPECT_EQ(alertsOnScreen(next.pid()), 1);
    EXPECT_EQ(next.process().state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Buses, WithoutSessionBus, testing::Values("", "disabled:"),
                         [](const auto& info) { return *info.param ? "disabled" : "unset"; });

} // namespace
} // namespace tarvolin

#include "ControlTest.moc"
