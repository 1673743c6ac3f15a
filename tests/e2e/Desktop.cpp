/*
 * Runs a virtual X server with optional tray hosts and a notification server, and drives a
 * launcher process on it from outside for end-to-end tests. Desktop owns the helper processes and
 * the display number; Launcher starts the program on that display and finds it on D-Bus by process
 * id. Tray calls go from the watcher's item list to the item and on to its menu. Window calls go
 * over the accessibility bus: application() connects and finds the launcher, showingWindows()
 * picks windows, findAll() searches below them. The node-level helpers dereference accessibility_,
 * so they must run after application() has succeeded.
 */
#include "e2e/Desktop.h"

#include "support/PrivateBus.h"
#include "support/Wait.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <unistd.h>

namespace tarvolin::e2e {

namespace {

using namespace std::chrono_literals;

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Blocks for at most 10 seconds. A failure or timeout comes back as a message of another type than
// ReplyMessage, so callers check the type before they trust the arguments.
QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 10000);
}

// Get wraps the value in a D-Bus variant, which is unwrapped here. A failed call gives an invalid
// QVariant, which callers turn into false, an empty string or an empty list through the usual
// conversions.
QVariant property(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& name) {
    const QDBusMessage reply = call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// Flattens the menu tree into one list, depth first, so a submenu's entries follow directly after
// the entry that opens it. The argument is a read cursor: the id, the properties and the children
// must be taken in exactly this order.
void readMenuItem(const QDBusArgument& argument, bool top, std::vector<MenuEntry>& entries) {
    argument.beginStructure();
    MenuEntry entry;
    QVariantMap properties;
    argument >> entry.id >> properties;
    entry.label = properties.value(QStringLiteral("label")).toString();
    // A menu may leave out properties that have their default value, so a missing "enabled" or
    // "visible" counts as true.
    entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
    entry.separator = properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
    // The root of the layout is a container and not an entry the user sees, so it is left out of
    // the list while its children are still read.
    if (!top)
        entries.push_back(entry);
    argument.beginArray();
    while (!argument.atEnd()) {
        // Each child is packed in a variant of its own, so it is unpacked into a new cursor before
        // the recursion; the outer cursor then stands at the next child.
        QDBusVariant child;
        argument >> child;
        readMenuItem(child.variant().value<QDBusArgument>(), false, entries);
    }
    argument.endArray();
    argument.endStructure();
}

// Bit positions in the accessibility state set, not masks: position 4 corresponds to the value 16.
constexpr int stateChecked = 4;
constexpr int stateEditable = 7;
constexpr int stateShowing = 25;

// Shifts the wanted bit down to position 0 and tests it: with states 0x10 and state 4 the result
// is 1. The state must be below 64, the width of the set.
bool has(quint64 states, int state) {
    return (states >> state) & 1U;
}

} // namespace

// Blocks until the X server is up and, if asked for, the watcher has a host. Failures do not
// throw: without a display number display_ stays empty, and watcherReady_ keeps the outcome for
// the tray.
Desktop::Desktop(Tray tray) : tray_(tray) {
    // Xvfb picks a free display itself and writes its number to standard output once it listens.
    test::startTiedToThisProcess(xserver_, QStringLiteral("Xvfb"),
                                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                  QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                  QStringLiteral("tcp")});
    QByteArray number;
    test::waitFor(
        [&] {
            xserver_.waitForReadyRead(100);
            number += xserver_.readAllStandardOutput();
            // The newline marks the number as complete. Output can arrive in pieces, so stopping
            // at the first byte could take "1" for display 12. An X server that has exited ends
            // the wait early instead of using up the 30 seconds.
            return number.contains('\n') || xserver_.state() == QProcess::NotRunning;
        },
        30s);
    // Output "12\n" becomes the display name ":12".
    if (number.contains('\n'))
        display_ = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    if (tray_ == Tray::StatusNotifierHost)
        watcherReady_ = startStatusNotifierHost();
}

// Also serves as a restart, since a running watcher is stopped first. Returns whether a host was
// registered within 20 seconds.
bool Desktop::startStatusNotifierHost() {
    stopStatusNotifierHost();
    test::startTiedToThisProcess(watcher_, QStringLiteral("status-notifier-watcher"), {});
    // Qt picks the D-Bus tray only when a host is registered as it starts: make sure one is.
    QDBusConnection bus = QDBusConnection::sessionBus();
    return test::waitFor(
        [&] {
            // The reply is ignored on purpose of the loop: until the watcher owns its name this
            // call fails, and it is simply repeated on the next round. The property read below
            // decides when the wait is over.
            call(bus, watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                 QStringLiteral("RegisterStatusNotifierHost"), {QStringLiteral("org.kde.StatusNotifierHost-test")});
            return property(bus, watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                            QStringLiteral("IsStatusNotifierHostRegistered"))
                .toBool();
        },
        20s);
}

void Desktop::stopStatusNotifierHost() {
    if (watcher_.state() == QProcess::NotRunning)
        return;
    // Waiting for the process to end comes first, then waiting for the bus to drop the name. A new
    // watcher started before that could find its name still taken.
    watcher_.kill();
    watcher_.waitForFinished(5000);
    // The watcher's name is gone once the bus has seen its connection close.
    test::waitFor([] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(watcherService); });
}

// True means that the tray process was started, not that it already accepts icons, so a caller has
// to poll for a docked icon. DISPLAY is set for the child alone; the test's own environment is
// left as it is.
bool Desktop::startXEmbedTray() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    xembedTray_.setProcessEnvironment(environment);
    test::startTiedToThisProcess(xembedTray_, QStringLiteral("trayer"),
                                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                  QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--height"),
                                  QStringLiteral("32"), QStringLiteral("--SetDockType"), QStringLiteral("false"),
                                  QStringLiteral("--SetPartialStrut"), QStringLiteral("false")});
    return xembedTray_.waitForStarted(10000);
}

void Desktop::stopXEmbedTray() {
    xembedTray_.kill();
    xembedTray_.waitForFinished(5000);
}

bool Desktop::startNotificationServer() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    notificationServer_.setProcessEnvironment(environment);
    notificationServer_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // No configuration of the machine's or the user's: dunst's built-in one.
    test::startTiedToThisProcess(notificationServer_, QStringLiteral("dunst"),
                                 {QStringLiteral("-config"), QStringLiteral("/dev/null")});
    // A started process cannot take notifications until it owns this name on the session bus, so
    // the name is what is waited for.
    return test::waitFor([] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.Notifications"));
    });
}

// Output that is missing or not a number also gives 0, so a zero alone does not prove that the
// server was asked successfully.
int Desktop::notificationsOnScreen() const {
    QProcess count;
    count.start(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")});
    count.waitForFinished(10000);
    return count.readAllStandardOutput().trimmed().toInt();
}

// Has a side effect: everything on screen is closed so that it moves into the history. Call
// notificationsOnScreen() before this if the count matters.
QStringList Desktop::notificationsShown() const {
    // dunstctl keeps what it has shown in its history once it is closed.
    QProcess close;
    close.start(QStringLiteral("dunstctl"), {QStringLiteral("close-all")});
    close.waitForFinished(10000);
    QProcess history;
    history.start(QStringLiteral("dunstctl"), {QStringLiteral("history")});
    history.waitForFinished(10000);
    const QJsonArray shown =
        QJsonDocument::fromJson(history.readAllStandardOutput()).object().value(QStringLiteral("data")).toArray();
    QStringList notifications;
    // The history is an array inside the "data" array. If the output is empty or not JSON, at(0)
    // gives an undefined value, whose toArray() is empty, and the result is an empty list.
    for (const QJsonValue& entry : shown.at(0).toArray()) {
        const QJsonObject fields = entry.toObject();
        // Each field is itself an object that holds its value under "data"; a missing field reads
        // as an empty string.
        auto field = [&](const char* name) {
            return fields.value(QLatin1String(name)).toObject().value(QStringLiteral("data")).toString();
        };
        // Prepending reverses the order of the history. An entry reads like "App|Title|Body", and
        // the separators stay even where a part is empty.
        notifications.prepend(field("appname") + u'|' + field("summary") + u'|' + field("body"));
    }
    return notifications;
}

// Returns what the program wrote to standard output. A program that cannot start gives an empty
// result, and one that runs beyond 10 seconds is killed and gives what it had written so far, so
// callers judge by the output.
QByteArray Desktop::runOnDisplay(const QString& program, const QStringList& arguments) const {
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    client.setProcessEnvironment(environment);
    client.start(program, arguments);
    if (!client.waitForFinished(10000))
        client.kill();
    return client.readAllStandardOutput();
}

// The X server goes last because the tray and the notification server are its clients. It is asked
// to terminate before it is killed, which gives it the chance to remove its lock file and socket.
Desktop::~Desktop() {
    notificationServer_.kill();
    notificationServer_.waitForFinished(2000);
    xembedTray_.kill();
    xembedTray_.waitForFinished(2000);
    watcher_.kill();
    watcher_.waitForFinished(2000);
    xserver_.terminate();
    if (!xserver_.waitForFinished(5000))
        xserver_.kill();
}

// The launcher's output is passed through to the test's own, so its messages appear in the test
// log.
Launcher::Launcher(const Desktop& desktop, QString program) : desktop_(desktop), program_(std::move(program)) {
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
}

// Gives the launcher 20 seconds to shut down in an orderly way before it is killed. The last wait
// returns at once if it has already ended.
Launcher::~Launcher() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(20000))
            process_.kill();
        process_.waitForFinished(5000);
    }
}

bool Launcher::start() {
    // The environment as the test has it now, so that the service it starts gets what the test set.
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("DISPLAY"), desktop_.display());
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (accessibility)
        environment_.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // The overrides come last so that they win over the values set above, DISPLAY included. One
    // with no value removes the variable, which differs from setting it to an empty string.
    for (const auto& [name, value] : overrides_) {
        if (value)
            environment_.insert(name, *value);
        else
            environment_.remove(name);
    }
    process_.setProcessEnvironment(environment_);
    process_.start(program_, arguments_);
    // True means that the process runs; its tray item and windows appear later and have to be
    // waited for.
    return process_.waitForStarted(10000);
}

// Runs the program once more in the environment that start() stored, so start() must come first.
// Returns the exit code, or -1 if the second process cannot start, crashes or is still running
// after 30 seconds.
int Launcher::runSecond(const QStringList& arguments) {
    QProcess second;
    second.setProcessEnvironment(environment_);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(program_, arguments);
    if (!second.waitForFinished(30000)) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

// Finds the tray item by the process that owns it, since the names on the bus say nothing reliable
// about whose item it is. Returns the bus name of the first match.
std::optional<QString> trayItemOf(const QDBusConnection& bus, qint64 pid) {
    const QStringList items = property(bus, watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                                       QStringLiteral("RegisteredStatusNotifierItems"))
                                  .toStringList();
    for (const QString& item : items) {
        // An item is listed as bus name and object path in one string: ":1.42/StatusNotifierItem"
        // gives ":1.42".
        const QString service = item.section(u'/', 0, 0);
        // If the name has left the bus in the meantime, the reply is an error and its value 0,
        // which matches no launcher.
        if (bus.interface()->servicePid(service).value() == uint(pid))
            return service;
    }
    return std::nullopt;
}

namespace {

const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// An a(iiay) of the item: each image's pixels as ARGB32 in network byte order.
std::vector<QImage> readImages(const QDBusArgument& argument) {
    std::vector<QImage> images;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        // The pixel loop below relies on this check: a 22 by 22 image must have exactly 1936
        // bytes. The product is computed in qsizetype so that large sizes do not overflow an int.
        // The structure is already closed here, so skipping leaves the cursor at the next image.
        if (width <= 0 || height <= 0 || bytes.size() != qsizetype(width) * height * 4)
            continue;
        QImage image(width, height, QImage::Format_ARGB32);
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
        // The bytes come as alpha, red, green, blue, whereas qRgba takes alpha last: FF 10 20 30
        // becomes qRgba(0x10, 0x20, 0x30, 0xFF). Reading byte by byte keeps this independent of
        // the machine's byte order.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, p += 4)
                image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
        images.push_back(image);
    }
    argument.endArray();
    return images;
}

// The path is empty if the item has no menu or does not answer; trayMenu() relies on that.
QDBusObjectPath menuPathOf(const QDBusConnection& bus, const QString& service) {
    return property(bus, service, itemPath, itemInterface, QStringLiteral("Menu")).value<QDBusObjectPath>();
}

} // namespace

// Each property is read by a call of its own, so one that fails leaves its field at the default
// and the others are still filled in.
TrayItem readTrayItem(const QDBusConnection& bus, const QString& service, int iconSize) {
    TrayItem item;
    item.service = service;
    const QVariant toolTip = property(bus, service, itemPath, itemInterface, QStringLiteral("ToolTip"));
    if (toolTip.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = toolTip.value<QDBusArgument>();
        QString iconName;
        QString title;
        QString description;
        argument.beginStructure();
        argument >> iconName;
        // The images are not needed, but they must be read to move the cursor on to the title.
        readImages(argument);
        argument >> title >> description;
        argument.endStructure();
        item.toolTip = title;
    }
    if (const QVariant status = property(bus, service, itemPath, itemInterface, QStringLiteral("Status"));
        status.isValid())
        item.status = status.toString();
    const QVariant pixmaps = property(bus, service, itemPath, itemInterface, QStringLiteral("IconPixmap"));
    if (pixmaps.canConvert<QDBusArgument>()) {
        // Prefers an image of the wanted width, otherwise the widest. With iconSize 22 and widths
        // 16, 48, 22, 64, the 16 is taken as the first, 48 replaces it as wider, 22 as the exact
        // match, and 64 no longer displaces it.
        for (const QImage& image : readImages(pixmaps.value<QDBusArgument>()))
            if (!item.icon || image.width() == iconSize ||
                (item.icon->width() != iconSize && image.width() > item.icon->width()))
                item.icon = image;
    }
    return item;
}

// No value means that the menu could not be read, which is different from an empty list for a menu
// without entries.
std::optional<std::vector<MenuEntry>> trayMenu(const QDBusConnection& bus, const QString& service) {
    const QDBusObjectPath menuPath = menuPathOf(bus, service);
    if (menuPath.path().isEmpty())
        return std::nullopt;
    // Asks for the layout from the root item 0 down, with -1 for unlimited depth, and names the
    // four properties that readMenuItem() uses. The reply carries a revision number first and the
    // layout second.
    const QDBusMessage reply =
        call(bus, service, menuPath.path(), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"),
             {0, -1,
              QStringList{QStringLiteral("label"), QStringLiteral("enabled"), QStringLiteral("visible"),
                          QStringLiteral("type")}});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    std::vector<MenuEntry> entries;
    readMenuItem(reply.arguments()[1].value<QDBusArgument>(), true, entries);
    return entries;
}

// Acts on the first entry whose label is exactly equal, in the flattened order, so entries of
// submenus are found too. The menu is read anew because its ids are needed for the event.
bool clickTrayEntry(const QDBusConnection& bus, const QString& service, const QString& label) {
    const auto entries = trayMenu(bus, service);
    if (!entries)
        return false;
    const QDBusObjectPath menuPath = menuPathOf(bus, service);
    for (const MenuEntry& entry : *entries) {
        if (entry.label != label)
            continue;
        QDBusMessage event = QDBusMessage::createMethodCall(
            service, menuPath.path(), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
        // The types must fit the method's signature: an int, a string, a variant and an unsigned
        // timestamp. Hence the explicit QDBusVariant and uint around the zeros.
        event << entry.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << uint(0);
        // Sent without waiting for a reply, so an entry whose handler runs long does not hold up
        // the caller. True means that the message was queued; the effect has to be observed
        // separately.
        return QDBusConnection(bus).send(event);
    }
    return false;
}

// Looked up again on each call, so a tray item that appears late or under another bus name after a
// watcher restart is still found.
std::optional<QString> Launcher::trayService() {
    return trayItemOf(QDBusConnection::sessionBus(), pid());
}

std::optional<std::vector<MenuEntry>> Launcher::menu() {
    const auto service = trayService();
    if (!service)
        return std::nullopt;
    return trayMenu(QDBusConnection::sessionBus(), *service);
}

bool Launcher::click(const QString& label) {
    const auto service = trayService();
    return service && clickTrayEntry(QDBusConnection::sessionBus(), *service, label);
}

std::optional<TrayItem> Launcher::trayItem() {
    const auto service = trayService();
    if (!service)
        return std::nullopt;
    return readTrayItem(QDBusConnection::sessionBus(), *service);
}

bool Launcher::dockedInXEmbedTray() const {
    // The icon is a window of the launcher's nested inside the tray's, deeper than the root's children.
    QProcess tree;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), desktop_.display());
    tree.setProcessEnvironment(environment);
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(10000))
        return false;
    for (const QByteArray& line : tree.readAllStandardOutput().split('\n')) {
        // The difference in length is the leading blanks, plus trailing ones if there are any. A
        // line with 5 leading blanks gives 5 and is rejected, one with 8 passes.
        const qsizetype indent = line.size() - line.trimmed().size();
        if (line.contains("\"tarvolin-launcher\"") && indent > 6 && !line.contains("Preferences"))
            return true;
    }
    return false;
}

// The accessibility bus is separate from the session bus, which merely supplies its address. Can
// be called repeatedly: a live connection is kept, a failed attempt leaves nothing behind.
bool Launcher::connectAccessibility() {
    if (accessibility_ && accessibility_->isConnected())
        return true;
    const QDBusMessage reply =
        call(QDBusConnection::sessionBus(), QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
             QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    accessibility_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(reply.arguments().constFirst().toString(), QStringLiteral("a11y")));
    if (accessibility_->isConnected())
        return true;
    // The bus may not listen yet: forget this connection, so that the next try makes a new one.
    accessibility_.reset();
    // Qt keeps connections by name, and connectToBus() hands back an existing one of the same
    // name. Without this removal the next try would get the failed connection again.
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
    return false;
}

// A failed call gives an empty list, the same as a node without children, so a window that closes
// during a search simply ends that branch.
std::vector<Accessible> Launcher::childrenOf(const Accessible& node) {
    std::vector<Accessible> children;
    const QDBusMessage reply = call(*accessibility_, node.service, node.path.path(),
                                    QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return children;
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Accessible child;
        argument.beginStructure();
        argument >> child.service >> child.path;
        argument.endStructure();
        children.push_back(child);
    }
    argument.endArray();
    return children;
}

QString Launcher::nameOf(const Accessible& node) {
    return property(*accessibility_, node.service, node.path.path(), QStringLiteral("org.a11y.atspi.Accessible"),
                    QStringLiteral("Name"))
        .toString();
}

QString Launcher::roleOf(const Accessible& node) {
    const QDBusMessage reply = call(*accessibility_, node.service, node.path.path(),
                                    QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
    return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
}

quint64 Launcher::statesOf(const Accessible& node) {
    const QDBusMessage reply = call(*accessibility_, node.service, node.path.path(),
                                    QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
    if (reply.arguments().isEmpty())
        return 0;
    QList<uint> words;
    reply.arguments().constFirst().value<QDBusArgument>() >> words;
    quint64 states = 0;
    // The state set arrives as 32-bit words, lowest first. A first word of 0x02000010 sets bits 4
    // and 25, so checked and showing; bit 0 of the second word becomes bit 32. The cast comes
    // before the shift, because shifting a 32-bit value by 32 is undefined, and the limit of two
    // words keeps the shift below 64.
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        states |= quint64(words[i]) << (32 * i);
    return states;
}

// Searches depth first and returns the matches in tree order; the root itself is not tested. Depth
// counts levels below it, so 1 covers the direct children. Each visited node costs blocking calls,
// which makes a wide or deep search slow.
std::vector<Accessible> Launcher::findAll(const Accessible& root, const QString& role, int depth) {
    std::vector<Accessible> found;
    if (depth == 0)
        return found;
    for (const Accessible& child : childrenOf(root)) {
        const QString childRole = roleOf(child);
        // Tested before the views are skipped, so a search for a "list" or "table" still finds the
        // view itself, just not what is inside.
        if (childRole == role)
            found.push_back(child);
        // The folder chooser's views hold an entry per file: nothing looked for is inside them.
        if (childRole == QLatin1String("list") || childRole == QLatin1String("tree") ||
            childRole == QLatin1String("table") || childRole == QLatin1String("tree table") ||
            childRole == QLatin1String("list box"))
            continue;
        for (const Accessible& deeper : findAll(child, role, depth - 1))
            found.push_back(deeper);
    }
    return found;
}

std::optional<Accessible> Launcher::application() {
    if (!connectAccessibility())
        return std::nullopt;
    const Accessible root{QStringLiteral("org.a11y.atspi.Registry"),
                          QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    // The registry's children are the running applications. Their bus names belong to the
    // accessibility bus, so the process id is asked of that bus and not of the session bus.
    for (const Accessible& app : childrenOf(root))
        if (accessibility_->interface()->servicePid(app.service).value() == uint(pid()))
            return app;
    return std::nullopt;
}

std::vector<Accessible> Launcher::showingWindows(const QString& role) {
    std::vector<Accessible> windows;
    const auto app = application();
    if (!app)
        return windows;
    // An empty role accepts any window and spares the role query. Windows that exist but are
    // hidden fail the state test.
    for (const Accessible& window : childrenOf(*app))
        if ((role.isEmpty() || roleOf(window) == role) && has(statesOf(window), stateShowing))
            windows.push_back(window);
    return windows;
}

// Presses the first button with exactly this name and returns the outcome of that press; later
// buttons of the same name are not tried.
bool Launcher::pressIn(const Accessible& window, const QString& button) {
    for (const Accessible& candidate : findAll(window, QStringLiteral("push button")))
        if (nameOf(candidate) == button)
            return doAction(candidate);
    return false;
}

// Gives one list per alert, even if it has no named labels, so the size of the result is the
// number of alerts showing.
std::vector<QStringList> Launcher::alerts() {
    std::vector<QStringList> texts;
    for (const Accessible& window : showingWindows(QStringLiteral("alert message"))) {
        QStringList labels;
        for (const Accessible& label : findAll(window, QStringLiteral("label")))
            if (const QString name = nameOf(label); !name.isEmpty())
                labels << name;
        texts.push_back(labels);
    }
    return texts;
}

// Triggers the node's action at index 0, which for a button is the press. True means that the call
// was answered without an error.
bool Launcher::doAction(const Accessible& node) {
    const QDBusMessage reply = call(*accessibility_, node.service, node.path.path(),
                                    QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0});
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Closes at most one alert per call; with several showing, it has to be called again for the next.
bool Launcher::dismissAlert() {
    for (const Accessible& window : showingWindows(QStringLiteral("alert message")))
        if (pressIn(window, QStringLiteral("OK")))
            return true;
    return false;
}

bool Launcher::windowShowing(const QString& titlePart) {
    for (const Accessible& window : showingWindows())
        if (nameOf(window).contains(titlePart))
            return true;
    return false;
}

// Returns the text of the first field that has this exact name and answers, in a window whose
// title contains titlePart. An empty field gives an empty string, a missing one no value.
std::optional<QString> Launcher::textIn(const QString& titlePart, const QString& field) {
    for (const Accessible& window : showingWindows()) {
        if (!nameOf(window).contains(titlePart))
            continue;
        for (const Accessible& text : findAll(window, QStringLiteral("text"))) {
            if (nameOf(text) != field)
                continue;
            // The range from 0 to -1 means from the first character to the end of the text.
            const QDBusMessage reply = call(*accessibility_, text.service, text.path.path(),
                                            QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                return reply.arguments().constFirst().toString();
        }
    }
    return std::nullopt;
}

std::optional<bool> Launcher::checkboxChecked(const QString& label) {
    const auto app = application();
    if (!app)
        return std::nullopt;
    // Goes through all of the application's windows, not just those showing, so a check box in a
    // hidden window is reported too.
    for (const Accessible& window : childrenOf(*app))
        for (const Accessible& box : findAll(window, QStringLiteral("check box")))
            if (nameOf(box) == label)
                return has(statesOf(box), stateChecked);
    return std::nullopt;
}

// A window without the button, or where the press fails, does not end the search; the next window
// is tried.
bool Launcher::press(const QString& button) {
    for (const Accessible& window : showingWindows())
        if (pressIn(window, button))
            return true;
    return false;
}

bool Launcher::answerFolderChooser(const QString& path, const QString& button) {
    for (const Accessible& window : showingWindows(QStringLiteral("dialog"))) {
        // The path is written into each editable text field of the dialog before the button is
        // pressed, as the answer is taken from there. An empty path leaves the fields alone, which
        // suits a button like Cancel.
        if (!path.isEmpty())
            for (const Accessible& field : findAll(window, QStringLiteral("text")))
                if (has(statesOf(field), stateEditable))
                    call(*accessibility_, field.service, field.path.path(),
                         QStringLiteral("org.a11y.atspi.EditableText"), QStringLiteral("SetTextContents"), {path});
        if (pressIn(window, button))
            return true;
    }
    return false;
}

// Lists direct children only, not their descendants. Entries without a readable stat file, such as
// directories that are no process or a process that has just ended, are passed over.
std::vector<qint64> Launcher::children() const {
    std::vector<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command name stands in parentheses and may itself contain blanks and parentheses, so
        // splitting starts after the last one: "812 (my app) S 700 1" leaves "S 700 1", with the
        // state in field 0 and the parent's id in field 1.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // A zombie has ended and is merely waiting to be collected by its parent, so it does not
        // count as running.
        if (fields.size() > 1 && fields[1].toLongLong() == pid() && fields[0] != "Z")
            found.push_back(entry.toLongLong());
    }
    return found;
}

std::optional<QRect> Launcher::extentsOf(const Accessible& node) {
    const QDBusMessage reply =
        call(*accessibility_, node.service, node.path.path(), QStringLiteral("org.a11y.atspi.Component"),
             QStringLiteral("GetExtents"), {uint(0)}); // on the screen
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    int x = 0, y = 0, width = 0, height = 0;
    const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return QRect(x, y, width, height);
}

// Sends real key events through the X server instead of using the accessibility bus, so the
// launcher's own focus and shortcut handling is exercised. True means that the window was found
// and the keys were sent, not that they had an effect.
bool Launcher::typeInto(const QString& title, const QStringList& keys) {
    const QByteArray found = desktop_.runOnDisplay(
        QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                    QString::number(pid()), QStringLiteral("--name"), title});
    // The search prints one window id per line and the first is taken: "123\n456\n" gives "123".
    // No output gives an empty string and so false.
    const QString window = QString::fromLatin1(found.split('\n').value(0).trimmed());
    if (window.isEmpty())
        return false;
    // Waits until the window has the focus, since the keys that follow go to whichever window
    // holds it.
    desktop_.runOnDisplay(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    for (const QString& key : keys) {
        desktop_.runOnDisplay(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
        QThread::msleep(300); // a menu that opens takes the keyboard only once it shows
    }
    return true;
}

// Moves the pointer and clicks at the X level, so whatever lies topmost at that point gets the
// click. Controls that report no extents are passed over.
bool Launcher::clickOn(const QString& role, const QString& name) {
    for (const Accessible& window : showingWindows())
        for (const Accessible& control : findAll(window, role))
            if (nameOf(control) == name)
                if (const auto extents = extentsOf(control)) {
                    // QRect::center() rounds down: a control at 100,40 of size 80 by 20 is clicked
                    // at 139,49.
                    const QPoint middle = extents->center();
                    desktop_.runOnDisplay(QStringLiteral("xdotool"),
                                          {QStringLiteral("mousemove"), QString::number(middle.x()),
                                           QString::number(middle.y()), QStringLiteral("click"), QStringLiteral("1")});
                    return true;
                }
    return false;
}

// Searches three levels deep, which keeps the search short. A menu bar that exists but is hidden
// does not count.
bool Launcher::windowHasMenuBar(const QString& titlePart) {
    for (const Accessible& window : showingWindows())
        if (nameOf(window).contains(titlePart))
            for (const Accessible& bar : findAll(window, QStringLiteral("menu bar"), 3))
                if (has(statesOf(bar), stateShowing))
                    return true;
    return false;
}

// Returns the window's rectangle first and the control's second. Both are in screen coordinates,
// so they can be compared directly; a match for which either is unavailable is skipped.
std::optional<std::pair<QRect, QRect>> Launcher::windowAndControl(const QString& titlePart, const QString& role,
                                                                  const QString& name) {
    for (const Accessible& window : showingWindows())
        if (nameOf(window).contains(titlePart))
            for (const Accessible& control : findAll(window, role))
                if (nameOf(control) == name) {
                    const auto outer = extentsOf(window);
                    const auto inner = extentsOf(control);
                    if (outer && inner)
                        return std::pair{*outer, *inner};
                }
    return std::nullopt;
}

} // namespace tarvolin::e2e
