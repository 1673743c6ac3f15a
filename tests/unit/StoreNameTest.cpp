#include "core/Prefs.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

// A store name given through the environment becomes part of a file name or a domain: only a plain
// one is taken, anything else falls back to the application's own name.
TEST(StoreName, OnlyAPlainNameIsTaken) {
    const bool wasSet = qEnvironmentVariableIsSet(Prefs::applicationVariable);
    const QByteArray saved = qgetenv(Prefs::applicationVariable);
    const QString own = QString::fromLatin1(Prefs::application);
    struct Case {
        const char* name;
        bool taken;
    };
    const QByteArray longest(100, 'a');
    const QByteArray tooLong(101, 'a');
    for (const Case& c : {Case{"TarvolinLauncherTest-abc123", true}, Case{"a", true}, Case{"9.b-c", true},
                          Case{longest.constData(), true}, Case{"", false}, Case{tooLong.constData(), false},
                          Case{"-leading", false}, Case{".hidden", false}, Case{"a..b", false}, Case{"a/b", false},
                          Case{"a b", false}, Case{"caf\xc3\xa9", false}, Case{"a_b", false}}) {
        SCOPED_TRACE(c.name);
        qputenv(Prefs::applicationVariable, c.name);
        EXPECT_EQ(Prefs::storeApplication(), c.taken ? QString::fromUtf8(c.name) : own);
    }
    if (wasSet)
        qputenv(Prefs::applicationVariable, saved);
    else
        qunsetenv(Prefs::applicationVariable);
}

} // namespace
} // namespace tarvolin
