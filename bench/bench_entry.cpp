// The entry page at full HD: one paint of the whole page (paper and a screenful of text), and
// one key typed into a 20,000-character entry, handled and painted, with drafts kept in a file
// as the app keeps them; and what keeping that entry's draft costs the interface thread.
#include "bench_util.h"

#include "core/store/store.h"
#include "core/util/wait.h"
#include "support/memory_credential_store.h"
#include "ui/pages/entry_page.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>

using namespace velloria;
using namespace velloria::bench;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyPaperTheme(app);
    QTemporaryDir dir;
    std::shared_ptr<LocalDb> db = LocalDb::open(dir.filePath("bench.db"));
    DiaryStore store(db, std::make_shared<test::MemoryCredentialStore>(), "http://127.0.0.1:9");
    store.useDrafts(DraftStore::open(dir.filePath("drafts.db")));
    awaitTask(store.load());

    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    double lastMs = 0;
    auto measure = [&](const QString& text, const char* name, double target, bool typing) {
        Entry entry = Entry::empty("2026-12-16");
        entry.text = text;
        EntryPage page(store, entry, false, false);
        page.resize(1920, 1080);
        page.show();
        QCoreApplication::processEvents();
        page.render(&image); // warm up: layout, glyph caches
        RuledTextEdit* field = page.textField();
        QTextCursor middle(field->document());
        middle.setPosition(int(text.size() / 2));
        field->setTextCursor(middle);
        field->setFocus();
        const double ms = medianMs(31, [&] {
            if (typing) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("字"));
                QCoreApplication::sendEvent(field, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier,
                                  QStringLiteral("字"));
                QCoreApplication::sendEvent(field, &release);
            }
            page.render(&image);
        });
        report(name, ms, "ms", target);
        lastMs = ms;
    };

    measure(QString(), "entry page paint, 1920x1080, no text", 0, false);
    QString screenful;
    for (int i = 0; i < 30; ++i)
        screenful += chineseText(60, i) + QLatin1Char('\n');
    measure(screenful, "entry page paint, 1920x1080, a screenful of text", 4, false);
    const double pageMs = lastMs;
    {
        // The floor: a plain editor with the same text in the same font, at the same size.
        Entry entry = Entry::empty("2026-12-16");
        EntryPage page(store, entry, false, false);
        QTextEdit plain;
        plain.setFont(page.textField()->font());
        plain.setPlainText(screenful);
        plain.resize(1920, 1080);
        plain.show();
        QCoreApplication::processEvents();
        plain.render(&image);
        const double plainMs = medianMs(31, [&] { plain.render(&image); });
        report("a plain QTextEdit paint, same text, font and size", plainMs, "ms");
        report("  entry page against it", pageMs / plainMs, "x", 1.2);
    }

    QString long20k;
    for (int i = 0; long20k.size() < 20000; ++i)
        long20k += chineseText(120, i) + QLatin1Char('\n');
    long20k.truncate(20000);
    measure(long20k, "a key typed into a 20,000-character entry, painted (drafts on)", 16, true);

    // The draft of that entry, kept after every key: the interface thread only hands it over;
    // the disk is written on the drafts' own thread.
    Entry entry = Entry::empty("2026-12-16");
    entry.text = long20k;
    EntryPage page(store, entry, false, false);
    page.resize(1920, 1080);
    page.show();
    QCoreApplication::processEvents();
    RuledTextEdit* field = page.textField();
    QList<double> kept;
    for (int i = 0; i < 200; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("字"));
        QCoreApplication::sendEvent(field, &press);
        QElapsedTimer clock;
        clock.start();
        page.keepDraft();
        kept << clock.nsecsElapsed() / 1e6;
        if (i % 10 == 0) store.drafts().flush(); // now and then the disk is busy meanwhile
    }
    std::sort(kept.begin(), kept.end());
    report("a 20,000-character draft kept, interface thread (median of 200)", kept[100], "ms", 2);
    report("a 20,000-character draft kept, interface thread (worst of 200)", kept.last(), "ms", 2);
    QElapsedTimer disk;
    disk.start();
    store.drafts().flush();
    report("the last draft on disk after it was kept (drafts' own thread)",
           disk.nsecsElapsed() / 1e6, "ms");
    return 0;
}
