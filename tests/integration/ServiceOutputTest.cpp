// The service's output through the launcher, with real child processes: a host program starts the
// service as the launcher does, and the test reads what reaches the host's own streams and the log.
#include "service/ServiceOutput.h"
#include "core/AppDelegate.h"
#include "core/OptionCheckbox.h"
#include "core/SettingsKeys.h"
#include "support/ProductFolder.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"
#include "support/Wait.h"
#include "ui/ConsoleWindow.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

const auto backends = testing::Values("linux", "portable");
std::string backendName(const testing::TestParamInfo<const char*>& info) {
    return info.param;
}

constexpr qint64 tenMegabytes = 10 * 1024 * 1024;

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

/// What the host's own streams received, and how it ended.
struct HostRun {
    QByteArray output;
    QByteArray errorOutput;
    int exitCode = -1;
};

class ServiceOutputCapture : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        qputenv("TARVOLIN_PROCESS_BACKEND", GetParam());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    }

    QString logFolder() const { return state.filePath(QStringLiteral("tarvolin-launcher")); }
    QString logPath() const { return logFolder() + QStringLiteral("/service.log"); }
    QString scratchFile(const QString& name) const { return scratch.filePath(name); }

    /// A start script of that text in the scratch folder.
    QString script(const QByteArray& text) const {
        const QString path = scratch.filePath(QStringLiteral("service.sh"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    /// Runs the host on the script until the service has ended, reading both of its streams.
    HostRun runHost(const QString& scriptPath, const QStringList& options = {}) {
        QProcess host;
        host.setProcessChannelMode(QProcess::SeparateChannels);
        host.start(QStringLiteral(SERVICE_HOST),
                   QStringList{QStringLiteral("--no-pid"), QStringLiteral("--quit-on-exit")} << options << scriptPath);
        EXPECT_TRUE(host.waitForFinished(60000));
        return {host.readAllStandardOutput(), host.readAllStandardError(),
                host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1};
    }

    /// The log's text between its start and end lines of the first run it holds.
    QByteArray loggedBody() const {
        const QByteArray log = readFile(logPath());
        const qsizetype start = log.indexOf('\n') + 1;
        const qsizetype end = log.lastIndexOf("-- Tarvolin Launcher, ");
        return start > 0 && end >= start ? log.mid(start, end - start) : QByteArray();
    }

    QTemporaryDir state;
    QTemporaryDir scratch;
};

// Each stream reaches the launcher's stream of the same name and the log, byte for byte: any byte,
// NUL, escape and invalid UTF-8 included.
TEST_P(ServiceOutputCapture, EachStreamReachesTheLaunchersOwnAndTheLogByteForByte) {
    struct Case {
        const char* name;
        const char* redirect;
        bool toError;
    };
    for (const Case& c : {Case{"standard output", "", false}, Case{"standard error", " >&2", true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(logPath());
        const QByteArray data = randomBytes(300 * 1024) + "no newline at the end";
        writeFile(scratchFile(QStringLiteral("data")), data);
        const HostRun run = runHost(script("cat data" + QByteArray(c.redirect) + "\nexit 3\n"));
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE((c.toError ? run.errorOutput : run.output) == data) << "the launcher's stream differs";
        EXPECT_TRUE((c.toError ? run.output : run.errorOutput).isEmpty());
        // The end line stands on a line of its own after the last unfinished line.
        EXPECT_TRUE(loggedBody() == data + '\n') << "the log differs";
    }
}

TEST_P(ServiceOutputCapture, TheLogHasTheStartWithTheCommandAndTheEndWithWhoEndedIt) {
    const QString path = script("echo hello\nexit 3\n");
    runHost(path);
    const QList<QByteArray> first = readFile(logPath()).split('\n');
    ASSERT_GE(first.size(), 3);
    EXPECT_TRUE(first[0].startsWith("-- Tarvolin Launcher, ")) << first[0].constData();
    EXPECT_TRUE(first[0].endsWith(": started /bin/bash " + path.toLocal8Bit())) << first[0].constData();
    // A date and a time: 2026-12-19 03:40:00.
    EXPECT_TRUE(QDateTime::fromString(QString::fromLatin1(first[0].mid(22, 19)), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                    .isValid())
        << first[0].constData();
    EXPECT_EQ(first[1], "hello");
    EXPECT_TRUE(first[2].endsWith(": ended with status 3, by itself")) << first[2].constData();

    // A second run is appended; one stopped by the launcher says so.
    script("echo again\nexec sleep 1000\n");
    runHost(path, {QStringLiteral("--stop-after"), QStringLiteral("300")});
    const QList<QByteArray> both = readFile(logPath()).split('\n');
    ASSERT_GE(both.size(), 6);
    EXPECT_EQ(both[2], first[2]);
    EXPECT_TRUE(both[3].endsWith(": started /bin/bash " + path.toLocal8Bit()));
    EXPECT_EQ(both[4], "again");
    EXPECT_TRUE(both[5].endsWith(": ended by signal 15 (Terminated), stopped by the launcher")) << both[5].constData();
}

// Lines written alternately to both streams keep their order in each: on the launcher's streams and
// in the log, where the two streams are interleaved as they were read.
TEST_P(ServiceOutputCapture, OrderWithinEachStreamIsKept) {
    constexpr int count = 20000;
    const HostRun run = runHost(script(QByteArray("for i in $(seq 1 ") + QByteArray::number(count) +
                                       "); do echo \"out $i\"; echo \"err $i\" >&2; done\n"));
    QList<QByteArray> logged = loggedBody().split('\n');
    for (const auto& [prefix, received] : {std::pair{QByteArray("out "), run.output}, {"err ", run.errorOutput}}) {
        SCOPED_TRACE(prefix.constData());
        QList<QByteArray> expected;
        for (int i = 1; i <= count; ++i)
            expected << prefix + QByteArray::number(i);
        QList<QByteArray> lines = received.split('\n');
        ASSERT_EQ(lines.takeLast(), QByteArray());
        EXPECT_TRUE(lines == expected) << "the launcher's stream is out of order";
        QList<QByteArray> inLog;
        for (const QByteArray& line : logged)
            if (line.startsWith(prefix))
                inLog << line;
        EXPECT_TRUE(inLog == expected) << "the log is out of order";
    }
}

/// Runs the host with its standard output a pipe that nobody reads, and its standard error
/// discarded; its exit status, or -1 when it had not ended within the limit.
int runHostWithUnreadOutput(const QStringList& arguments, std::chrono::seconds limit) {
    int unread[2];
    EXPECT_EQ(::pipe(unread), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, unread[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclose(&actions, unread[0]);
    std::vector<QByteArray> words{QByteArray(SERVICE_HOST)};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t host = -1;
    const int spawned = ::posix_spawn(&host, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(unread[1]);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    const bool ended = waitFor([&] { return ::waitpid(host, &status, WNOHANG) == host; }, limit);
    if (!ended) {
        ::kill(host, SIGKILL);
        ::waitpid(host, &status, 0);
    }
    ::close(unread[0]);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// The log on a memory file system where there is one: a gigabyte of it need not reach a disk.
QString memoryBackedFolder() {
    return QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

// A gigabyte written while the launcher's own standard output is full: the service is never held
// up (it ends by itself, having written everything), and the log keeps two files of 10 MB at most.
TEST_P(ServiceOutputCapture, AGigabyteFloodNeverBlocksTheServiceWhileTheLaunchersOutputIsFull) {
    QTemporaryDir memory(memoryBackedFolder() + QStringLiteral("/tarvolin-flood-XXXXXX"));
    qputenv("XDG_STATE_HOME", memory.path().toLocal8Bit());
    const QString folder = memory.filePath(QStringLiteral("tarvolin-launcher"));
    const QString path = script("head -c 1073741824 /dev/zero\n");
    EXPECT_EQ(runHostWithUnreadOutput({QStringLiteral("--no-pid"), QStringLiteral("--quit-on-exit"), path}, 120s), 0);
    const QByteArray log = readFile(folder + QStringLiteral("/service.log"));
    EXPECT_TRUE(log.endsWith(": ended with status 0, by itself\n")) << log.right(80).constData();
    for (const char* name : {"/service.log", "/service.log.1"}) {
        const qint64 size = QFileInfo(folder + QLatin1String(name)).size();
        EXPECT_GT(size, 0) << name;
        EXPECT_LE(size, tenMegabytes) << name;
    }
}

// A stop in the middle of a flood, with the launcher's output full, is the usual stop: the service
// ends on SIGTERM, not by the SIGKILL at the end of its grace period.
TEST_P(ServiceOutputCapture, AStopDuringAFloodIsAnOrdinaryStop) {
    QTemporaryDir memory(memoryBackedFolder() + QStringLiteral("/tarvolin-flood-XXXXXX"));
    qputenv("XDG_STATE_HOME", memory.path().toLocal8Bit());
    const QString path = script("cat /dev/zero\n");
    EXPECT_EQ(runHostWithUnreadOutput(
                  {QStringLiteral("--no-pid"), QStringLiteral("--stop-after"), QStringLiteral("500"), path}, 60s),
              0);
    const QByteArray log = readFile(memory.filePath(QStringLiteral("tarvolin-launcher/service.log")));
    EXPECT_TRUE(log.endsWith(": ended by signal 15 (Terminated), stopped by the launcher\n"))
        << log.right(100).constData();
}

TEST_P(ServiceOutputCapture, PastTenMegabytesTheLogBecomesTheOneBeforeIt) {
    const QString path = script("head -c 25000000 /dev/zero | tr '\\0' x\necho; echo last line\n");
    QDir().mkpath(logFolder());
    writeFile(logPath() + QStringLiteral(".1"), "the oldest, given up\n");
    runHost(path);
    const QByteArray current = readFile(logPath());
    const QByteArray previous = readFile(logPath() + QStringLiteral(".1"));
    EXPECT_LE(current.size(), tenMegabytes);
    // Rotated as late as the size allows: the log is written in pieces of at most 256 KB.
    EXPECT_GT(previous.size(), tenMegabytes - 256 * 1024);
    EXPECT_LE(previous.size(), tenMegabytes);
    EXPECT_TRUE(previous.startsWith("xxxx")) << "the older file is the run's middle, not its start";
    EXPECT_TRUE(current.endsWith("x\nlast line\n") || current.contains("x\nlast line\n-- Tarvolin Launcher, "));
    EXPECT_TRUE(current.endsWith(", by itself\n"));
    EXPECT_EQ(QFileInfo(logFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                      QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
              QFileDevice::Permissions());
}

// A log that cannot be written stops nothing: the service runs and its output reaches the launcher's
// streams; the launcher says so once; nothing is written through a planted link.
TEST_P(ServiceOutputCapture, AnUnwritableLogNeverStopsTheServiceAndIsSaidOnce) {
    struct Case {
        const char* name;
        std::function<void(const QString& folder, const QString& elsewhere)> plant;
    };
    const std::vector<Case> cases{
        {"the folder is a file", [](const QString& folder, const QString&) { writeFile(folder, "not a folder"); }},
        {"the folder is a link",
         [](const QString& folder, const QString& elsewhere) { QFile::link(elsewhere, folder); }},
        {"the log is a link",
         [](const QString& folder, const QString& elsewhere) {
             QDir().mkpath(folder);
             QFile::link(elsewhere + QStringLiteral("/target"), folder + QStringLiteral("/service.log"));
         }},
        {"the log is a FIFO",
         [](const QString& folder, const QString&) {
             QDir().mkpath(folder);
             ::mkfifo(QFile::encodeName(folder + QStringLiteral("/service.log")).constData(), 0600);
         }},
        {"the folder is another user's",
         [](const QString& folder, const QString&) {
             QDir().mkpath(folder);
             if (::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0)
                 GTEST_SKIP() << "cannot give the folder away here";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir stateOfThisCase;
        QTemporaryDir elsewhere;
        writeFile(elsewhere.filePath(QStringLiteral("target")), "untouched\n");
        qputenv("XDG_STATE_HOME", stateOfThisCase.path().toLocal8Bit());
        const QString folder = stateOfThisCase.filePath(QStringLiteral("tarvolin-launcher"));
        c.plant(folder, elsewhere.path());
        const HostRun run = runHost(script("for i in 1 2 3; do echo line $i; done\necho problem >&2\n"));
        EXPECT_EQ(run.output, "line 1\nline 2\nline 3\n");
        EXPECT_EQ(run.errorOutput.count("this run is not logged"), 1) << run.errorOutput.constData();
        EXPECT_TRUE(run.errorOutput.endsWith("problem\n")) << run.errorOutput.constData();
        EXPECT_EQ(readFile(elsewhere.filePath(QStringLiteral("target"))), "untouched\n");
        EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("service.log"))));
        ::chown(QFile::encodeName(folder).constData(), ::geteuid(), ::getegid()); // so that it can be removed
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceOutputCapture, backends, backendName);

// The launcher keeps the run's lines for its console and for messages: the last lines of standard
// error, the start and the end as notes, and the console built only when asked for.
class ServiceOutputInTheLauncher : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override { qputenv("TARVOLIN_PROCESS_BACKEND", GetParam()); }
    void TearDown() override {
        delegate.stopService(&delegate);
        ServiceProcess::finishPendingStops();
    }

    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    AppDelegate delegate{dialogs, workspace};
};

TEST_P(ServiceOutputInTheLauncher, TheRunsLinesAndItsLastErrorsAreKeptAndShownInTheConsole) {
    test::ProductFolder folder({QString(), QByteArray("MAIN_URL=http\\://127.0.0.1\\:9/\n"), false});
    folder.write(QStringLiteral("/runTarvolin.command"), "printf '\\033[31mred\\033[0m plain\\n'\n"
                                                         "for i in 1 2 3 4; do echo \"failure $i\" >&2; done\n"
                                                         "echo 'after the errors'\nexit 1\n");
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    EXPECT_EQ(delegate.consoleWindow(), nullptr) << "nothing of the console before it is asked for";
    delegate.startService(&delegate);
    ASSERT_TRUE(waitFor([&] { return !delegate.tarvolinService->isRunning(); }));
    ASSERT_TRUE(waitFor([&] { return !dialogs.notices.empty() || !dialogs.alerts.empty(); }));

    EXPECT_EQ(delegate.serviceOutput->lastErrorLines(2), (QStringList{"failure 3", "failure 4"}));
    const auto& lines = delegate.serviceOutput->lines();
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines.front().stream, service::Stream::Note);
    EXPECT_TRUE(lines.front().text.startsWith(QStringLiteral("started /bin/bash "))) << qPrintable(lines.front().text);
    EXPECT_EQ(lines.back().stream, service::Stream::Note);
    EXPECT_EQ(lines.back().text, QStringLiteral("ended with status 1, by itself"));

    delegate.showConsole(&delegate);
    ConsoleWindow* console = delegate.consoleWindow();
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->isVisible());
    EXPECT_EQ(console->windowTitle(), QStringLiteral("Tarvolin Service Console"));
    const QString shown = console->view()->toPlainText();
    // Each stream in its order; between the two streams, the order in which they were read.
    // (The reader may take "after the errors" between two of them: it is on the other stream.)
    EXPECT_TRUE(shown.contains(QStringLiteral("\nred plain\n"))) << qPrintable(shown);
    const QStringList errors = shown.split(u'\n').filter(QStringLiteral("failure "));
    EXPECT_EQ(errors, (QStringList{"failure 1", "failure 2", "failure 3", "failure 4"})) << qPrintable(shown);
    EXPECT_FALSE(shown.contains(QChar(0x1b)));
    delegate.showConsole(&delegate);
    EXPECT_EQ(delegate.consoleWindow(), console) << "one window";
    delegate.hideConsole(&delegate);
    EXPECT_FALSE(console->isVisible());

    // A new run starts the console afresh; hidden, it shows the run's lines once it is shown again.
    folder.write(QStringLiteral("/runTarvolin.command"), "echo second run\nexec sleep 1000\n");
    delegate.startService(&delegate);
    ASSERT_TRUE(waitFor([&] {
        delegate.serviceOutput->takeArrived();
        return std::any_of(lines.begin(), lines.end(), [](const auto& line) { return line.text == "second run"; });
    }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(console->view()->toPlainText().contains(QStringLiteral("second run"))) << "nothing drawn while hidden";
    EXPECT_FALSE(console->view()->toPlainText().contains(QStringLiteral("failure")));
    delegate.showConsole(&delegate);
    ASSERT_TRUE(waitFor([&] { return console->view()->toPlainText().contains(QStringLiteral("second run")); }));
    EXPECT_FALSE(console->view()->toPlainText().contains(QStringLiteral("failure")));
}

// Started from the menu with the option on, the console comes up; without it, it does not.
TEST_P(ServiceOutputInTheLauncher, AMenuStartShowsTheConsoleWhenTheOptionIsOn) {
    test::ProductFolder folder({QStringLiteral("record.sh"), QByteArray("MAIN_URL=http\\://127.0.0.1\\:9/\n"), false});
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    delegate.awakeFromNib();
    delegate.menuItemService.qaction()->trigger();
    ASSERT_TRUE(delegate.tarvolinService->isRunning());
    EXPECT_EQ(delegate.consoleWindow(), nullptr);
    delegate.menuItemService.qaction()->trigger(); // stop
    ASSERT_TRUE(waitFor([&] { return delegate.serviceState() == ServiceState::Stopped; }));
    option::setSelected(delegate.optionShowServiceConsole, true);
    delegate.menuItemService.qaction()->trigger();
    ASSERT_NE(delegate.consoleWindow(), nullptr);
    EXPECT_TRUE(delegate.consoleWindow()->isVisible());
}

TEST_P(ServiceOutputInTheLauncher, OpenLogFileOpensTheLogAsTheDesktopOpensFiles) {
    test::ProductFolder folder({QString(), QByteArray("MAIN_URL=http\\://127.0.0.1\\:9/\n"), false});
    folder.write(QStringLiteral("/runTarvolin.command"), "echo logged\n");
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    delegate.showConsole(&delegate);
    delegate.consoleWindow()->openLogButton()->click(); // nothing logged yet: said, nothing opened
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_TRUE(workspace.opened.empty());

    // The run's end is handled once what it wrote has reached the log: only then is it all there.
    // The end is told from the event loop, so nothing is missed by listening after the start.
    delegate.startService(&delegate);
    bool ended = false;
    QObject::connect(delegate.tarvolinService.get(), &ServiceProcess::exited, [&] { ended = true; });
    ASSERT_TRUE(waitFor([&] { return ended; }));
    delegate.consoleWindow()->openLogButton()->click();
    ASSERT_EQ(workspace.opened.size(), 1u);
    EXPECT_EQ(workspace.opened[0].applicationId, QString()) << "the desktop's own opener";
    EXPECT_EQ(workspace.opened[0].url, QUrl::fromLocalFile(delegate.serviceLogPath()).toString(QUrl::FullyEncoded));
    EXPECT_TRUE(readFile(delegate.serviceLogPath()).contains("\nlogged\n"));
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceOutputInTheLauncher, backends, backendName);

} // namespace
} // namespace tarvolin
