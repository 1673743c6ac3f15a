#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace tarvolin::test {

/// A product install folder made for one test, removed with it.
class ProductFolder {
public:
    struct Contents {
        /// Name of a script under tests/fixtures/services to install as the start script; empty: none.
        QString startScript = QStringLiteral("record.sh");
        /// Text of config/tarvolin.properties; nothing: no file.
        std::optional<QByteArray> properties = QByteArray("MAIN_URL=http\\://127.0.0.1\\:9/tarvolin/\n");
        bool runnerPage = false;
    };

    ProductFolder();
    explicit ProductFolder(const Contents& contents);

    /// The folder's absolute path, without a trailing "/".
    QString path() const;
    QString file(const QString& relative) const { return path() + relative; }
    void write(const QString& relative, const QByteArray& bytes) const;
    void remove(const QString& relative) const;

private:
    QTemporaryDir dir_;
};

/// The path of a file under tests/fixtures.
QString fixture(const QString& relative);

} // namespace tarvolin::test
