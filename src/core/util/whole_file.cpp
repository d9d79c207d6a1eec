#include "core/util/whole_file.h"

#include <QDir>

#include <cerrno>

namespace velloria {

WriteError::WriteError(const QString& text) : std::runtime_error(text.toStdString()), message(text)
{}

WriteError writeError(int error, const QString& detail)
{
    QString reason;
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: // the file system, or a limit, takes no file that large
        reason = QStringLiteral("磁盘空间不足");
        break;
    case EROFS:
        reason = QStringLiteral("所选位置是只读的");
        break;
    case EACCES:
    case EPERM:
        reason = QStringLiteral("没有权限写入所选位置");
        break;
    case ENOENT:
    case ENOTDIR:
        reason = QStringLiteral("所选文件夹不存在");
        break;
    default:
        reason = QStringLiteral("无法写入文件");
    }
    return WriteError(detail.isEmpty() ? reason : reason + u'（' + detail + u'）');
}

WholeFile::WholeFile(const QString& path) : QSaveFile(path) {}

void WholeFile::start()
{
    // Unbuffered: every write reaches the system at once, so its error is the one remembered.
    errno = 0;
    if (!QSaveFile::open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail(errno);
    errno = 0;
    if (!setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) fail(errno);
}

void WholeFile::append(QByteArrayView bytes)
{
    if (QSaveFile::write(bytes.data(), bytes.size()) != bytes.size()) fail(m_error);
}

void WholeFile::raiseIfFailed()
{
    if (m_error != 0) fail(m_error);
}

void WholeFile::finish()
{
    // A short write leaves QSaveFile's own error unset, and a writer such as QPdfWriter's
    // stream writes nothing more after it: the failure remembered here is the one that counts.
    raiseIfFailed();
    errno = 0;
    if (!QSaveFile::commit()) fail(m_error != 0 ? m_error : errno);
}

qint64 WholeFile::writeData(const char* data, qint64 len)
{
    errno = 0;
    const qint64 written = QSaveFile::writeData(data, len);
    // A short count is a failed write too: the system wrote what fit, then refused the rest.
    if (written < len && m_error == 0) m_error = errno != 0 ? errno : EIO;
    return written;
}

void WholeFile::fail(int error)
{
    const QString detail = error != 0 ? qt_error_string(error) : errorString();
    if (isOpen()) cancelWriting();
    throw writeError(error, detail);
}

void makePrivateFolder(const QString& path)
{
    errno = 0;
    if (!QDir().mkpath(path)) {
        const int error = errno;
        throw writeError(error, QDir::toNativeSeparators(path));
    }
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace velloria
