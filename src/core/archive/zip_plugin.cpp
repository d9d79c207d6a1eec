// The zip module: archives read with libzip, loaded by the app at the first import of one
// (core/archive/zip_archive.h).
#include "core/archive/zip_archive.h"

#include <QFile>
#include <QObject>

#include <zip.h>

namespace velloria {

namespace {

// Owns one open libzip archive. The index members() stores with a member is the one open() takes.
class LibZipArchive : public ZipArchive {
public:
    explicit LibZipArchive(zip_t* archive) : m_archive(archive, &zip_discard) {}

    std::optional<QList<Member>> members() override
    {
        QList<Member> members;
        const zip_int64_t count = zip_get_num_entries(m_archive.get(), 0);
        if (count < 0) return std::nullopt;
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t stat;
            zip_stat_init(&stat);
            // One entry that cannot be described or has no name fails the whole list, so a caller
            // gets all members or nothing.
            if (zip_stat_index(m_archive.get(), zip_uint64_t(i), 0, &stat) != 0 || !stat.name)
                return std::nullopt;
            Member member{quint64(i), QString::fromUtf8(stat.name), {}, {}};
            // libzip flags the fields it knows. A size it does not know keeps its empty initial
            // value.
            if (stat.valid & ZIP_STAT_SIZE) member.size = stat.size;
            if (stat.valid & ZIP_STAT_COMP_SIZE) member.packed = stat.comp_size;
            members.append(std::move(member));
        }
        return members;
    }

    std::optional<Read> open(quint64 index) override
    {
        // The handle is shared by the copies of the returned reader, so they go on from one
        // position, and the last copy closes it. It does not keep the archive open; that belongs
        // to this object.
        std::shared_ptr<zip_file_t> file(zip_fopen_index(m_archive.get(), index, 0), &zip_fclose);
        if (!file) return std::nullopt;
        return Read([file](char* to, qint64 max) {
            return qint64(zip_fread(file.get(), to, zip_uint64_t(max)));
        });
    }

private:
    // zip_discard closes the archive without writing anything back.
    std::unique_ptr<zip_t, decltype(&zip_discard)> m_archive;
};

} // namespace

class ZipPlugin : public QObject, public ZipModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "app.velloria.ZipModule/1")
    Q_INTERFACES(velloria::ZipModule)

public:
    std::unique_ptr<ZipArchive> open(const QString& path) override
    {
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!archive) return nullptr;
        return std::make_unique<LibZipArchive>(archive);
    }
};

} // namespace velloria

#include "zip_plugin.moc"
