#include "ui/book_pdf.h"
#include "ui/pages/summary_page.h"
#include "ui/theme.h"

#include "support/temp_files.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace velloria;
using namespace velloria::test;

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

// The words pdftotext finds in the PDF at `path`, folded, without blanks; empty without the tool.
QString wordsOf(const QString& path)
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) return {};
    QProcess text;
    text.start("pdftotext", {path, "-"});
    text.waitForFinished();
    // pdftotext names some CJK glyphs by their radicals and drops spaces: compared folded and
    // without blanks.
    return QString::fromUtf8(text.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC)
        .remove(QRegularExpression("\\s"));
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

    // A book printed while the screen shows night paper is printed on the day's paper, the
    // same pages as by day.
    void aBookIsPrintedOnTheDaysPaperAtNight()
    {
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QSKIP("pdftoppm is not installed");
        const BookRange range{QDate(2026, 1, 1), QDate(2026, 1, 31), true};
        const auto firstPage = [&](Brightness brightness) {
            applyPaperTheme(*qApp, brightness);
            const QString path = m_dir.filePath(brightness == Brightness::Dark ? "night" : "day");
            if (!printBook(yearOfEntries(), {}, range, path + ".pdf")) return QImage();
            QProcess draw;
            draw.start("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile",
                                    path + ".pdf", path});
            draw.waitForFinished();
            return QImage(path + ".png");
        };
        const QImage day = firstPage(Brightness::Light);
        const QImage night = firstPage(Brightness::Dark);
        applyPaperTheme(*qApp, Brightness::Light);
        QVERIFY(!day.isNull());
        QCOMPARE(night, day);
        const QColor corner = night.pixelColor(2, 2);
        QVERIFY2(corner.lightness() > 220, qPrintable(corner.name()));
    }

    // A summary prints as the summary page shows it: its Markdown read, not printed as marks;
    // raw HTML as text, as there; no picture fetched, a link only its words.
    void summariesPrintAsTheSummaryPageShowsThem()
    {
        const QString picture = m_dir.filePath("picture.png");
        QImage(64, 64, QImage::Format_RGB32).save(picture);
        Summary week;
        week.id = "w1";
        week.periodType = "week";
        week.periodKey = "2026-W02";
        week.startDate = "2026-01-05";
        week.endDate = "2026-01-11";
        week.title = "第二周";
        week.generatedAt = "2026-01-12T00:00:00.000";
        week.content =
            "## 本周回顾\n\n这周**下了雨**，也遇到了[老朋友](http://example.com/friend)。\n\n"
            "<script>steal()</script>\n\n"
            "![远处的山](file://" +
            picture +
            ")\n\n"
            "- 周一：图书馆\n- 周三：湖边\n\n"
            "1. 读完一本书\n2. 早起三天\n\n"
            "| 天气 | 心情 |\n|---|---|\n| 雨 | 平静 |\n| 晴 | 轻快 |\n";
        const QString path = m_dir.filePath("summaries.pdf");
        const BookRange range{QDate(2026, 1, 1), QDate(2026, 1, 31), true};
        QVERIFY(printBook(yearOfEntries(), {week}, range, path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("/Subtype /Image")); // the picture stayed where it was

        const QString words = wordsOf(path);
        if (words.isEmpty()) QSKIP("pdftotext is not installed");
        for (const char* mark : {"##", "**", "![", "](", "|", "http", "---"})
            QVERIFY2(!words.contains(mark), mark);
        // Every line the summary page shows is printed, as it shows it.
        SummaryDocument page;
        page.setSummary(week.content);
        const QStringList shown = page.toPlainText().split('\n');
        for (QString line : shown) {
            line = line.normalized(QString::NormalizationForm_KC)
                       .remove(QRegularExpression("\\s"))
                       .remove(QChar::ObjectReplacementCharacter);
            if (!line.isEmpty()) QVERIFY2(words.contains(line), qPrintable(line));
        }
        for (const char* printed : {"本周回顾", "下了雨", "老朋友", "•周一：图书馆", "2.早起三天",
                                    "天气心情", "雨平静", "<script>steal()</script>"})
            QVERIFY2(words.contains(
                         QString::fromUtf8(printed).normalized(QString::NormalizationForm_KC)),
                     printed);
    }

    // A disk that fills up, a folder that is gone or read-only: no book, and the reason in
    // Chinese.
    void aBookThatCannotBeWrittenLeavesNothing_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a full disk") << "full"
                                     << "磁盘空间不足";
        QTest::newRow("a missing folder") << "missing"
                                          << "所选文件夹不存在";
        QTest::newRow("a read-only folder") << "read-only"
                                            << "所选位置是只读的";
    }
    void aBookThatCannotBeWrittenLeavesNothing()
    {
        QFETCH(QString, place);
        QFETCH(QString, reason);
        QTemporaryDir out;
        ReadOnlyDir readOnly;
        QString folder = out.path();
        if (place == "missing") folder = out.filePath("gone");
        if (place == "read-only") {
            if (!readOnly.seal()) QSKIP("no read-only folder can be made here");
            folder = readOnly.path();
        }
        const BookRange range{QDate(2026, 1, 1), QDate(2026, 12, 31), false};
        QString said;
        {
            std::optional<FileSizeLimit> full;
            if (place == "full") full.emplace(64 * 1024);
            try {
                printBook(yearOfEntries(), {}, range, QDir(folder).filePath("book.pdf"));
            } catch (const std::exception& e) {
                said = QString::fromUtf8(e.what());
            }
        }
        QVERIFY2(said.startsWith(reason), qPrintable(said));
        if (place != "missing")
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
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
