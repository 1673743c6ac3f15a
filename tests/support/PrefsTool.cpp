// Reads and writes the launcher's settings store from a process of its own:
//   prefs-tool set-int KEY N | set-string KEY TEXT | set-url KEY TEXT | remove KEY
//   prefs-tool get-int KEY | get-string KEY | get-url KEY | refusal -
//   prefs-tool name -  (prints the application name the store goes by)
// A "get" prints the value, or nothing and exits 3 when there is none; a failed write exits 4.
// "refusal" prints why the store refused its file, or nothing and exits 3 when it did not.
#include "core/Prefs.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 3)
        return 2;
    tarvolin::Prefs prefs;
    bool failed = false;
    QObject::connect(&prefs, &tarvolin::Prefs::writeFailed, [&failed] { failed = true; });
    const QByteArray keyName = args[2].toUtf8();
    const tarvolin::SettingKey key{keyName.constData()};
    const QString& verb = args[1];
    auto print = [](const QString& text) { std::printf("%s\n", qPrintable(text)); };
    if (verb == QLatin1String("set-int") && args.size() == 4)
        prefs.setInteger(args[3].toLongLong(), key);
    else if (verb == QLatin1String("set-string") && args.size() == 4)
        prefs.setValue(args[3], key);
    else if (verb == QLatin1String("set-url") && args.size() == 4)
        prefs.setURL(args[3], key);
    else if (verb == QLatin1String("remove"))
        prefs.setValue(std::nullopt, key);
    else if (verb == QLatin1String("name"))
        print(tarvolin::Prefs::storeApplication());
    else if (verb == QLatin1String("get-int"))
        print(QString::number(prefs.integerForKey(key)));
    else if (verb == QLatin1String("get-string")) {
        const auto value = prefs.stringForKey(key);
        if (!value)
            return 3;
        print(*value);
    } else if (verb == QLatin1String("get-url")) {
        const auto value = prefs.URLForKey(key);
        if (!value)
            return 3;
        print(*value);
    } else if (verb == QLatin1String("refusal")) {
        if (!prefs.refusal())
            return 3;
        print(*prefs.refusal());
    } else
        return 2;
    return failed ? 4 : 0;
}
