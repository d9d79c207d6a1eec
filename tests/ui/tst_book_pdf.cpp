#include "ui/book_pdf.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace velloria;

namespace {

QList<Entry> yearOfEntries()
{
    QList<Entry> entries;
    for (int d = 0; d < 40; ++d) {
        Entry e;
        e.id = QString("e%1").arg(d);
        e.entryDate = QDate(2026, 1, 1).addDays(d * 9).toString(Qt::ISODate);
        e.createdAt = e.entryDate + "T08:00:00.000";
        e.title = QString("第 %1 篇").arg(d + 1);
        e.text = QString("今天的风很大，**路边**的梧桐叶子落了一地。\n\n").repeated(1 + d % 12);
        entries << e;
    }
    Entry outside = entries.first();
    outside.id = "outside";
    outside.entryDate = "2025-12-31";
    outside.text = "不在这一年";
    Entry gone = entries.first();
    gone.id = "gone";
    gone.deleted = true;
    gone.text = "删掉的";
    return entries << outside << gone;
}

int pageCount(const QByteArray& pdf)
{
    return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page ") +
               pdf.count("/Type /Page/"));
}

} // namespace

class TestBookPdf : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // A book of one year: A5 pages, one entry or more per page, the serif face embedded, only
    // the entries of the range; and its pages as pdftoppm draws them, where the tool is.
    void aYearIsPrintedAsABook()
    {
        const QString path = m_dir.filePath("book.pdf");
        const BookRange range{QDate(2026, 1, 1), QDate(2026, 12, 31), true};
        QCOMPARE(bookEntryCount(yearOfEntries(), range), 40);
        int lastDone = 0;
        QVERIFY(printBook(yearOfEntries(), {}, range, path, [&](int done, int total) {
            lastDone = done;
            return total == 40;
        }));
        QCOMPARE(lastDone, 40);
        if (const QString keep = qEnvironmentVariable("VELLORIA_KEEP_BOOK"); !keep.isEmpty())
            QFile::copy(path, keep); // to look at
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        QVERIFY(pdf.startsWith("%PDF-"));
        QVERIFY(pageCount(pdf) >= 40);
        QVERIFY(pdf.contains("/FontFile")); // embedded
        QVERIFY(pdf.contains("Serif"));
        // A5 is 148 x 210 mm: 420 x 595 points.
        QVERIFY(pdf.contains("/MediaBox [0 0 420.000000 595.000000]"));
        QCOMPARE(QFile::permissions(path) & 0x0077, QFile::Permissions());

        if (!QStandardPaths::findExecutable("pdftotext").isEmpty()) {
            QProcess text;
            text.start("pdftotext", {path, "-"});
            QVERIFY(text.waitForFinished());
            // pdftotext names some CJK glyphs by their radicals and drops spaces: compared
            // folded and without blanks.
            const QString words = QString::fromUtf8(text.readAllStandardOutput())
                                      .normalized(QString::NormalizationForm_KC)
                                      .remove(QRegularExpression("\\s"));
            QVERIFY(words.contains("2026年1月1日星期四"));
            QVERIFY(words.contains("第40篇"));
            QVERIFY(words.contains("路边")); // the Markdown's marks left out
            QVERIFY(!words.contains("**"));
            QVERIFY(!words.contains("不在这一年"));
            QVERIFY(!words.contains("删掉的"));
        }
    }

    void aStoppedBookLeavesNoFile()
    {
        const QString path = m_dir.filePath("stopped.pdf");
        const BookRange range{QDate(2026, 1, 1), QDate(2026, 12, 31), false};
        QVERIFY(
            !printBook(yearOfEntries(), {}, range, path, [](int done, int) { return done < 10; }));
        QVERIFY(!QFile::exists(path));
        QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).filter("stopped").isEmpty());
    }
};

QTEST_MAIN(TestBookPdf)
#include "tst_book_pdf.moc"
