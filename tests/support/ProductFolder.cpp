/*
 * Builds a temporary folder laid out like an install, from a chosen start script, properties text
 * and runner page. The constructor puts each part in place through write(), which like remove()
 * resolves its path with file(); that only joins two texts, so a relative path has to begin with
 * "/".
 */
#include "support/ProductFolder.h"

#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarvolin::test {

QString fixture(const QString& relative) {
    return QStringLiteral(TARVOLIN_FIXTURES "/") + relative;
}

ProductFolder::ProductFolder() : ProductFolder(Contents{}) {}

ProductFolder::ProductFolder(const Contents& contents)
    : dir_(QDir::tempPath() + QStringLiteral("/tarvolin-product-XXXXXX")) {
    if (!contents.startScript.isEmpty()) {
        QFile script(fixture(QStringLiteral("services/") + contents.startScript));
        script.open(QIODevice::ReadOnly);
        write(QStringLiteral("/runTarvolin.command"), script.readAll());
    }
    // Empty text still makes an empty file; only nullopt leaves the file out.
    if (contents.properties)
        write(QStringLiteral("/config/tarvolin.properties"), *contents.properties);
    if (contents.runnerPage)
        write(QStringLiteral("/web/runner/runner.html"), "<html></html>\n");
}

QString ProductFolder::path() const {
    // Symbolic links are resolved, as where the temporary folder is itself reached through one.
    return QDir(dir_.path()).canonicalPath();
}

void ProductFolder::write(const QString& relative, const QByteArray& bytes) const {
    const QString target = file(relative);
    QDir().mkpath(QFileInfo(target).path());
    QFile out(target);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(bytes);
}

void ProductFolder::remove(const QString& relative) const {
    const QString target = file(relative);
    if (QFileInfo(target).isDir())
        QDir(target).removeRecursively();
    else
        QFile::remove(target);
}

} // namespace tarvolin::test
