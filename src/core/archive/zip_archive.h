#pragma once

#include <QList>
#include <QString>
#include <QtPlugin>

#include <functional>
#include <memory>
#include <optional>

namespace velloria {

// A zip archive opened for reading, as an import reads a Day One export: what its directory
// claims of each member, then one member at a time as a stream. It never throws: the import
// says what went wrong.
class ZipArchive {
public:
    struct Member {
        quint64 index = 0;
        QString name;
        // As the directory claims them; none where it does not say.
        std::optional<quint64> size;
        std::optional<quint64> packed;
    };
    // Reads up to `max` inflated bytes into `to`: how many, 0 at the end, -1 when it cannot.
    using Read = std::function<qint64(char* to, qint64 max)>;

    virtual ~ZipArchive() = default;
    // Every member, in the directory's order; none when the directory cannot be read whole.
    virtual std::optional<QList<Member>> members() = 0;
    // The member at `index`; none when it cannot be opened. Read while the archive lives.
    virtual std::optional<Read> open(quint64 index) = 0;
};

// What the zip module serves: libzip loads with it, at the first import of an archive.
class ZipModule {
public:
    virtual ~ZipModule() = default;
    // The archive at `path`; none when it is no zip archive or cannot be opened.
    virtual std::unique_ptr<ZipArchive> open(const QString& path) = 0;
};

// The module's file name, without the platform's suffix.
inline const QString kZipModule = QStringLiteral("velloria-zip");

} // namespace velloria

Q_DECLARE_INTERFACE(velloria::ZipModule, "app.velloria.ZipModule/1")
