// Parsing a properties file against one plain pass over the same bytes (counting line feeds), for
// generated files of 1, 10 and 100 MB. Two layouts: the addresses repeated all through the file, and
// the addresses once at its top (the parser's worst case: it reads the lines from the end).
// Medians of 5 runs each. Then the URI check alone on an IPv6-literal form of 1, 10 and 100 MB, which
// must grow no faster than a plain pass over the same text.
#include "Stats.h"
#include "core/Properties.h"
#include "core/UriReference.h"

#include <QByteArray>

#include <chrono>
#include <cstdio>

using Clock = std::chrono::steady_clock;

namespace {

const char* const addressLines[] = {
    "MAIN_URL=http\\://127.0.0.1\\:8765/tarvolin/app/index.html\n",
    "MAIN_SCHEDULER_URL=http\\://127.0.0.1\\:8765/scheduler/\n",
    "TESTS_LOC=file\\:///var/lib/tarvolin/tests\n",
};
const char* const otherLines[] = {
    "# Tarvolin configuration, generated for the benchmark\n",
    "SERVER_PORT=8765\n",
    "LOG_LEVEL=INFO\n",
    "TIMEOUT_SECONDS=30\n",
    "DATA_DIR=/var/lib/tarvolin/data/with/a/rather/long/path\n",
    "\n",
    "SOME.OTHER.KEY=some value with blanks and an = sign\n",
    "! another comment style\n",
};

QByteArray generate(qsizetype size, bool addressesThroughout) {
    QByteArray bytes;
    bytes.reserve(size + 256);
    for (const char* line : addressLines)
        bytes += line;
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        bytes += otherLines[i % std::size(otherLines)];
        if (addressesThroughout && i % std::size(otherLines) == 0)
            bytes += addressLines[(i / std::size(otherLines)) % std::size(addressLines)];
    }
    return bytes;
}

template <typename Work> double timeMs(Work work) {
    std::vector<double> samples;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        work();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return tarvolin::bench::median(samples);
}

volatile std::size_t sink;

} // namespace

int main() {
    std::printf("properties parsing (median of 5 runs)\n");
    for (const bool throughout : {true, false}) {
        const char* layout = throughout ? "addresses throughout" : "addresses at the top";
        double parseAt1 = 0, plainAt1 = 0, parseAt100 = 0, plainAt100 = 0;
        for (const int megabytes : {1, 10, 100}) {
            const QByteArray bytes = generate(qsizetype(megabytes) * 1024 * 1024, throughout);
            const double plain = timeMs([&] {
                std::size_t lineFeeds = 0;
                for (const char c : bytes)
                    lineFeeds += c == '\n';
                sink = lineFeeds;
            });
            const double parse = timeMs([&] {
                if (tarvolin::isStrictUtf8(bytes))
                    sink = tarvolin::parseClientAddresses(QByteArrayView(bytes)).tarvolinUrl->size();
            });
            std::printf("  %s, %3d MB: parse %8.2f ms, plain pass %8.2f ms\n", layout, megabytes, parse, plain);
            char name[96];
            std::snprintf(name, sizeof name, "%s, %d MB: parse / plain pass", layout, megabytes);
            tarvolin::bench::report(name, parse / plain, "x", 3.0);
            if (megabytes == 1)
                parseAt1 = parse, plainAt1 = plain;
            if (megabytes == 100)
                parseAt100 = parse, plainAt100 = plain;
        }
        // Linear: from 1 to 100 MB the parse grows no faster than the plain pass over the same bytes.
        char name[96];
        std::snprintf(name, sizeof name, "%s: growth 1->100 MB, parse / plain pass", layout);
        tarvolin::bench::report(name, (parseAt100 / parseAt1) / (plainAt100 / plainAt1), "x", 1.5);
    }

    std::printf("URI check of an IPv6 literal of many groups (median of 5 runs)\n");
    double checkAt1 = 0, plainAt1 = 0;
    for (const int megabytes : {1, 10, 100}) {
        const QString text =
            QStringLiteral("http://[") + QStringLiteral("1:").repeated(megabytes * 1024 * 512) + QStringLiteral("1]/");
        const double plain = timeMs([&] {
            std::size_t colons = 0;
            for (const QChar c : text)
                colons += c == u':';
            sink = colons;
        });
        const double check = timeMs([&] { sink = tarvolin::formsUriReference(text); });
        std::printf("  %3d MB: check %8.2f ms, plain pass %8.2f ms\n", megabytes, check, plain);
        if (megabytes == 1) {
            checkAt1 = check, plainAt1 = plain;
        } else if (megabytes == 100) {
            tarvolin::bench::report("URI check: growth 1->100 MB, check / plain pass",
                                    (check / checkAt1) / (plain / plainAt1), "x", 1.5);
        }
    }
    return 0;
}
