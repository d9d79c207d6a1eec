#pragma once

#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

#include <stdexcept>

namespace velloria {

// A file the user asked for (an export, a printed book, a copy of the diary) that could not be
// written whole, in words for the user: "磁盘空间不足，没有写入文件（No space left on device）".
// Nothing was left under the file's name.
class WriteError : public std::runtime_error {
public:
    explicit WriteError(const QString& message);
    QString message;
};

// The WriteError for a system error `error` (an errno value; 0 when unknown), naming the reason
// a user can act on (a full disk, a read-only or missing folder) with `detail` in brackets.
WriteError writeError(int error, const QString& detail);

// Makes the folder at `path` (and those above it that are missing) when it is missing, and
// narrows it to its user alone (0700). Throws WriteError.
void makePrivateFolder(const QString& path);

// A file that appears under its name only once written whole and synced (QSaveFile), readable
// by the user alone. Every failure throws WriteError with the reason the system gave.
class WholeFile : public QSaveFile {
public:
    explicit WholeFile(const QString& path);
    // Opens it for writing. Throws WriteError.
    void start();
    // Writes all of `bytes`. Throws WriteError.
    void append(QByteArrayView bytes);
    // Throws WriteError when a write through the device (QIODevice::write) has failed, for
    // writers that go on after a failure without telling.
    void raiseIfFailed();
    // Puts the file under its name. Throws WriteError; nothing is left then. cancelWriting()
    // instead leaves nothing.
    void finish();

protected:
    qint64 writeData(const char* data, qint64 len) override;

private:
    [[noreturn]] void fail(int error);
    int m_error = 0; // errno of the first write that failed
};

} // namespace velloria
