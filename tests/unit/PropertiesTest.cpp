/*
 * Checks how client addresses are read from key=value lines and how the runner address is derived
 * from the main one. parseClientAddresses returns four optional addresses; the runner has no key
 * in these files and follows from MAIN_URL by the replacement that runnerAddressFor makes. A line
 * that cannot be used leaves its address as it was and does not stop the reading. isStrictUtf8 is
 * tested separately, on raw bytes.
 */
#include "core/Properties.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using Addresses = ClientAddresses;
std::optional<QString> none = std::nullopt;
std::optional<QString> text(const char* value) {
    return QString::fromUtf8(value);
}

// The expected addresses stand in the order main, runner, scheduler, test path. Empty braces mean
// that none of the four was found.
struct Case {
    const char* name;
    const char* file;
    Addresses expected;
};

// An invalid later line does not erase an earlier valid one: after a, b and "not valid", b
// remains. A lone carriage return ends no line, so the text after it, MAIN_URL included, joins the
// TESTS_LOC value, which then forms no URL and leaves both unset.
const Case cases[] = {
    {"escaped colons lose their backslashes",
     "MAIN_URL=http\\://127.0.0.1\\:8765/tarvolin/app\n",
     {text("http://127.0.0.1:8765/tarvolin/app"), text("http://127.0.0.1:8765/runner/app"), none, none}},
    {"all three keys",
     "MAIN_URL=http://h/tarvolin/\nMAIN_SCHEDULER_URL=http://h/scheduler/\nTESTS_LOC=file:///srv/tests\n",
     {text("http://h/tarvolin/"), text("http://h/runner/"), text("http://h/scheduler/"), text("file:///srv/tests")}},
    {"main address without /tarvolin",
     "MAIN_URL=http://h/app/\n",
     {text("http://h/app/"), text("http://h/app/"), none, none}},
    {"every /tarvolin is replaced, even inside a longer segment",
     "MAIN_URL=http://h/tarvolin/x/tarvolinette\n",
     {text("http://h/tarvolin/x/tarvolinette"), text("http://h/runner/x/runnerette"), none, none}},
    {"a blank before = makes another key", "MAIN_URL =http://h/tarvolin/\n", {}},
    {"keys compare case-sensitively", "main_url=http://h/tarvolin/\n", {}},
    {"a key without =", "MAIN_URL\n", {}},
    {"an empty value", "MAIN_URL=\n", {}},
    {"the last valid occurrence wins",
     "MAIN_URL=http://a/tarvolin\nMAIN_URL=http://b/tarvolin\nMAIN_URL=not valid\n",
     {text("http://b/tarvolin"), text("http://b/runner"), none, none}},
    {"carriage returns end the line with the line feed",
     "MAIN_URL=http://h/tarvolin\r\nTESTS_LOC=http://t/\r\n",
     {text("http://h/tarvolin"), text("http://h/runner"), none, text("http://t/")}},
    {"a second = belongs to the value",
     "MAIN_SCHEDULER_URL=http\\://h/s?a=b&c=d\n",
     {none, none, text("http://h/s?a=b&c=d"), none}},
    {"a value that forms no URL is skipped, the rest still read",
     "MAIN_URL=http://h/tar volin\nMAIN_SCHEDULER_URL=http://h/s\n",
     {none, none, text("http://h/s"), none}},
    {"comments, blank lines and other keys", "# MAIN_URL=http://c/\n\n  \nOTHER=http://o/\n!x=y\n", {}},
    {"no line feed at the end", "TESTS_LOC=http://t/x", {none, none, none, text("http://t/x")}},
    {"a lone carriage return stays in the value", "TESTS_LOC=http://t/\rMAIN_URL=http://h/\n", {}},
    {"an empty file", "", {}},
};

TEST(Properties, TableOfLines) {
    for (const Case& c : cases)
        EXPECT_EQ(parseClientAddresses(QByteArrayView(c.file)), c.expected) << c.name;
}

TEST(Properties, NonAsciiTextAroundTheKeysIsNoObstacle) {
    const QString file =
        QStringLiteral("# caf\u00e9 \u2603\nMAIN_URL=http://h/tarvolin\n\u00e9=x\nTESTS_LOC=http://h/\u00e9\n");
    // The keys after non-ASCII text are still found, but the TESTS_LOC value itself contains such
    // a letter and is not taken.
    EXPECT_EQ(parseClientAddresses(file), (Addresses{text("http://h/tarvolin"), text("http://h/runner"), none, none}));
}

TEST(Properties, RunnerAddressReplacesLeftToRightWithoutOverlap) {
    EXPECT_EQ(runnerAddressFor(QStringLiteral("http://h/tarvolin/tarvolin")), QStringLiteral("http://h/runner/runner"));
    // The slash is part of what is matched. The first slash stays, "/tarvolin" becomes "/runner",
    // and the second "tarvolin" has no slash before it and remains.
    EXPECT_EQ(runnerAddressFor(QStringLiteral("http://h//tarvolintarvolin")),
              QStringLiteral("http://h//runnertarvolin"));
    EXPECT_EQ(runnerAddressFor(QStringLiteral("http://h/Tarvolin")), QStringLiteral("http://h/Tarvolin"));
}

TEST(Properties, RunnerAddressChangesThePathOnly) {
    const std::pair<const char*, const char*> addresses[] = {
        {"http://tarvolin.example.com:8080/tarvolin/", "http://tarvolin.example.com:8080/runner/"},
        {"http://tarvolin", "http://tarvolin"},
        {"http://tarvolin@tarvolin:80/tarvolin", "http://tarvolin@tarvolin:80/runner"},
        {"http://h/tarvolin?back=/tarvolin#/tarvolin", "http://h/runner?back=/tarvolin#/tarvolin"},
        {"http://h?/tarvolin", "http://h?/tarvolin"},
        {"http://h#/tarvolin", "http://h#/tarvolin"},
        {"http://[::1]:8765/tarvolin/", "http://[::1]:8765/runner/"},
        {"http:/tarvolin", "http:/runner"},
        {"http:///tarvolin", "http:///runner"},
        {"tarvolin:/tarvolin", "tarvolin:/runner"},
        {"urn:tarvolin/tarvolin", "urn:tarvolin/runner"},
        {"//tarvolin/tarvolin", "//tarvolin/runner"},
        {"/tarvolin/a/tarvolin", "/runner/a/runner"},
        {"a/b:c/tarvolin", "a/b:c/runner"},
    };
    for (const auto& [main, runner] : addresses)
        EXPECT_EQ(runnerAddressFor(QString::fromLatin1(main)), QString::fromLatin1(runner)) << main;
}

TEST(Properties, AValueLongerThanAnAddressIsNotTaken) {
    const QByteArray atTheLimit = "http://h/" + QByteArray(maxAddressLength - 9, 'a');
    const QByteArray beyond = atTheLimit + 'a';
    EXPECT_EQ(parseClientAddresses(QByteArrayView("MAIN_SCHEDULER_URL=" + atTheLimit + "\n")).schedulerUrl,
              QString::fromLatin1(atTheLimit));
    EXPECT_FALSE(parseClientAddresses(QByteArrayView("MAIN_SCHEDULER_URL=" + beyond + "\n")).schedulerUrl);
    // Backslashes are not part of the value: escaped colons do not make an address too long.
    const QByteArray escaped = "http\\://h\\:80/" + QByteArray(maxAddressLength - 13, 'a');
    // With its two backslashes the value has maxAddressLength + 1 characters, without them
    // maxAddressLength - 1. It is accepted only if the length is measured after unescaping.
    EXPECT_EQ(parseClientAddresses(QByteArrayView("TESTS_LOC=" + escaped + "\n")).testPath,
              QString::fromLatin1(escaped).remove(u'\\'));
}

TEST(Properties, OnlyWholeValidUtf8IsDecoded) {
    EXPECT_TRUE(isStrictUtf8("MAIN_URL=x # caf\xc3\xa9 \xf0\x9f\x98\x80\n"));
    // In order: a Latin-1 byte with no continuation, an overlong form, a surrogate, a code point
    // above U+10FFFF, and a three-byte sequence cut after two.
    for (const QByteArray& bad : {QByteArray("# caf\xe9\n"), QByteArray("\xc0\xaf"), QByteArray("\xed\xa0\x80"),
                                  QByteArray("ok\xf4\x90\x80\x80"), QByteArray("cut \xe2\x82")})
        EXPECT_FALSE(isStrictUtf8(bad)) << bad.toHex().constData();
}

} // namespace
} // namespace tarvolin
