#include "ui/pages/entry_page.h"

#include "core/store/store.h"
#include "support/fake_recorder.h"
#include "support/page_host.h"
#include "support/stand_in.h"
#include "support/store_probe.h"
#include "support/widget_probe.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/paper_page.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

using namespace velloria;
using namespace velloria::test;
using server::Fault;
using Kind = server::Fault::Kind;
using namespace std::chrono_literals;

// The entry page driven through its controls, with the real store on a temporary diary and the
// stand-in server.
class TestEntryPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared before the store and the window, so that even without cleanup() the members would
    // be destroyed in the needed order: window, then store, then server, and the temporary folder
    // last.
    std::unique_ptr<StandIn> m_server;
    std::unique_ptr<DiaryStore> m_store;
    std::unique_ptr<QWidget> m_window;
    // Set only when the page is opened over the timeline, and owned by the window's layout parent.
    // It dangles once m_window is reset, so closed(false) may be asked only while that window
    // lives.
    PageStack* m_stack = nullptr;
    // A QPointer because the page can be deleted by its window, its stack or a test. It then reads
    // as null, which closed() counts as closed.
    QPointer<EntryPage> m_page;
    BookStandIn m_book;

    // The name carries the test function but not the data row, so all rows of one data-driven test
    // get the same path, and entries from an earlier row may still be there. Tests therefore
    // compare with a count taken beforehand or look entries up by id.
    QString dbPath() const
    {
        return m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction()));
    }
    // Builds a fresh window around a page, either directly in the layout and held by m_book, or
    // inside a PageHost. Assigning m_window destroys any earlier window with its page before the
    // new page is made. The QVERIFY inside returns from this helper alone, so the calling test
    // runs on after a failure here.
    void open(const Entry& entry, bool isNew, bool embedded, QSize size = {524, 700})
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(size);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The count belongs to one opening of the page: closed(true) asks for exactly 1, so a
        // close left over from an earlier page would make it wrong.
        m_book.closed = 0;
        // The script is shared through the lambda's captured pointer, so each recorder the page
        // asks for works from the same one.
        auto mic = std::make_shared<RecorderScript>();
        auto recorder = [mic] { return std::make_unique<FakeRecorder>(mic); };
        if (embedded) {
            m_page = new EntryPage(*m_store, entry, isNew, true, recorder);
            m_book.hold(m_page);
            layout->addWidget(m_page);
        } else {
            auto* host = new PageHost;
            m_stack = host;
            m_page = new EntryPage(*m_store, entry, isNew, false, recorder);
            host->show(m_page);
            layout->addWidget(m_stack);
        }
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QApplication::setActiveWindow(m_window.get());
        // The condition never holds, which turns spinUntil into a plain wait with the event loop
        // running. The same form is used below wherever a test must give something time to happen.
        spinUntil([] { return false; }, 50); // the text settles on its rules
    }
    // In the book, exactly one close must have been counted, so a page that closed twice fails
    // too. In the stack, the page is closed when it was deleted or is no longer the current
    // widget.
    bool closed(bool embedded) const
    {
        return embedded ? m_book.closed == 1 : !m_page || m_stack->currentWidget() != m_page;
    }
    // Finds a button by its exact present label and gives null when there is none, which some
    // tests use as proof of absence. Others use the result unchecked, so a changed label crashes
    // them instead of failing an assertion.
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : m_page->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    IconButton* iconButton(const QString& tooltip) const
    {
        for (IconButton* b : m_page->findChildren<IconButton*>())
            if (b->toolTip() == tooltip) return b;
        return nullptr;
    }
    // Replaces the whole text at once rather than sending keys, and puts the cursor back to the
    // start. Tests that care about the caret or about appended text use commit() instead.
    void type(const QString& text) { m_page->textField()->setText(text); }
    // Chinese arrives as an input method's commit, as it does from a real keyboard.
    static void commit(QWidget* field, const QString& text)
    {
        // sendEvent delivers the event before it returns, so the text is already in the field on
        // the next line. QTest::keyClick serves for plain keys such as Return.
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(field, &event);
    }
    // Emits the voice button's own signal with the finished words, so that what follows
    // recognition is tested without a recording being made.
    void dictate(const QString& text) { emit m_page->findChild<VoiceButton*>()->textReady(text); }
    QStringList messages() const { return bottomMessages(m_window.get()); }
    QDialog* dialog() const { return openDialog(); }
    // Saves a new entry holding the text and waits for the result, so the returned entry has the
    // id under which the row can be found. Uploading may still be going on afterwards; tests that
    // need quiet wait for syncing() to end.
    Entry stored(const QString& text, const QString& date = "2026-12-16")
    {
        return await(m_store->saveEntry(Entry::empty(date), false, text));
    }

private slots:
    void initTestCase() { applyPaperTheme(*qApp); }
    // Qt Test calls this before each test and each data row. Waiting for the first sync keeps its
    // traffic from mixing with what the test then does or sets up.
    void init()
    {
        m_server = std::make_unique<StandIn>();
        m_store = signedInStore(*m_server, dbPath());
        spinUntil([&] { return !m_store->syncing(); });
    }
    void cleanup()
    {
        // The page holds a reference to the store and may still write a draft while it is
        // destroyed, so the window goes first. The store goes before the server it was signed in
        // to.
        m_window.reset();
        m_store.reset();
        m_server.reset();
    }

    void saving_data();
    void saving();
    void backDiscardsTyping();
    void aLongEntryOpensWhole();
    void controlsOfANewEntry();
    void dictation_data();
    void dictation();
    void repolishReplacesTyping();
    void deletion_data();
    void deletion();
    void failuresAreSaid();
    void linesSitOnTheRules();
    void theCaretLineStaysWholeAtTheEnd_data();
    void theCaretLineStaysWholeAtTheEnd();
    void keyboardAndAccessibility();
    void anAnswerAfterThePageWentChangesNothing();
    void enterBreaksEveryLine();
    void typingLeftBehindIsOfferedBack_data();
    void typingLeftBehindIsOfferedBack();
    void savingDeletingAndBlankTypingLeaveNoDraft();
    void aDraftIsWrittenSoonAfterTyping();
    void anotherAccountNeverSeesADraft();
    void typingDuringARepolishSurvives();
    void aRefusedEntrySaysWhyAndCanBeChanged();
    void draftsThatCannotBeWrittenAreSaidOnce();
};

// An empty new entry leaves no row, while an existing one erased to blanks is kept with empty text
// and is not deleted. The white space row includes an ideographic space, and the trimmed row keeps
// the line break between its two lines.
void TestEntryPage::saving_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<bool>("embedded");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("stores");
    QTest::addColumn<QString>("text");
    QTest::newRow("new, empty") << true << false << "" << false << "";
    QTest::newRow("new, only white space") << true << false << " \n\t　" << false << "";
    QTest::newRow("new, trimmed") << true << false << "  \n第一行\n第二行  \n"
                                  << true << "第一行\n第二行";
    QTest::newRow("existing, erased") << false << false << "   " << true << "";
    QTest::newRow("in the book, just begun and empty") << false << true << "" << true << "";
}

void TestEntryPage::saving()
{
    QFETCH(bool, isNew);
    QFETCH(bool, embedded);
    QFETCH(QString, typed);
    QFETCH(bool, stores);
    QFETCH(QString, text);
    // The condition groups as (isNew || embedded), so the book row also starts from an entry the
    // store has never seen. Only the "existing, erased" row is saved beforehand, and the count on
    // the next line is taken after that.
    const Entry entry = isNew || embedded ? Entry::empty("2026-12-16") : stored("原来的");
    const qsizetype before = m_store->entries().size();
    open(entry, isNew, embedded);
    type(typed);
    button("保存")->click();
    QVERIFY(spinUntil([&] { return closed(embedded); }));
    // Read from the database and not from the page or the list, so that the test sees what was
    // really written.
    const std::optional<Entry> row = StoreProbe::db(*m_store)->entryById(entry.id);
    QCOMPARE(row.has_value(), stores);
    if (stores) {
        QCOMPARE(row->text, text);
        QVERIFY(!row->deleted);
    } else {
        QCOMPARE(m_store->entries().size(), before);
    }
    if (isNew && stores) // a new entry is polished by the server
        QVERIFY(spinUntil(
            [&] { return !StoreProbe::db(*m_store)->entryById(entry.id)->title.isEmpty(); }));
}

void TestEntryPage::backDiscardsTyping()
{
    const Entry entry = stored("原来的");
    open(entry, false, false);
    type("没保存的字");
    iconButton("返回")->click();
    QVERIFY(closed(false));
    QCOMPARE(StoreProbe::db(*m_store)->entryById(entry.id)->text, "原来的");
}

// The list holds only the head of a long text; the page shows and saves the whole. When the
// whole cannot be read, the head is shown and nothing can save it over the rest.
void TestEntryPage::aLongEntryOpensWhole()
{
    // The text has 3 + 400 + 3 = 406 characters, with distinct words at both ends, so a text cut
    // anywhere lacks its last line and cannot compare equal.
    const QString text = "开头\n" + QString(400, u'长') + "\n结尾";
    const Entry entry = stored(text);
    const Entry listed = m_store->entries().first();
    QCOMPARE(listed.id, entry.id);
    QVERIFY(listed.textCut);
    // Both passes open the same listed copy, whose text is cut, so the page has to fetch the whole
    // itself each time.
    for (const bool embedded : {true, false}) {
        open(listed, false, embedded);
        QCOMPARE(m_page->textField()->toPlainText(), text);
        m_page->textField()->moveCursor(QTextCursor::End);
        commit(m_page->textField(), "。");
        button("保存")->click();
        QVERIFY(spinUntil([&] { return closed(embedded); }));
        QCOMPARE(StoreProbe::db(*m_store)->entryById(entry.id)->text, text + "。");
        // Puts things back for the second pass: without this the stored text would already end in
        // "。" and the first comparison would fail.
        m_store->drafts().remove(m_store->account(), entry.id);
        await(m_store->saveEntry(*m_store->entryById(entry.id), false, text));
    }

    // The next block writes to the same file over a second connection, so the store's own work has
    // to be finished first.
    QVERIFY(spinUntil([&] { return !m_store->syncing(); }));
    { // the row vanished under the list: only the head is there to show
        SQLite::Database raw(dbPath().toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement del(raw, "DELETE FROM entries WHERE id = ?");
        del.bind(1, entry.id.toStdString());
        del.exec();
    }
    const Entry head = m_store->entries().first();
    open(head, false, false);
    QCOMPARE(m_page->textField()->toPlainText(), head.text);
    QVERIFY(m_page->textField()->isReadOnly());
    QVERIFY(!button("保存")->isEnabled());
    QVERIFY(spinUntil([&] { return messages().contains(EntryPage::kReadFailed); }));
    // Called directly because the disabled button would swallow a click. Both must refuse by
    // themselves: a save would bring the row back with the head alone, and a draft would offer
    // that head as if it were the user's typing.
    m_page->save();
    m_page->keepDraft();
    spinUntil([] { return false; }, 50);
    QCOMPARE(StoreProbe::db(*m_store)->entryById(entry.id), std::nullopt);
    QCOMPARE(m_store->drafts().draft(m_store->account(), entry.id), std::nullopt);
}

void TestEntryPage::controlsOfANewEntry()
{
    open(Entry::empty("2026-12-16"), true, false);
    QVERIFY(!iconButton("删除"));
    QVERIFY(!button("重新整理"));
    QVERIFY(m_page->findChild<QLabel*>() != nullptr);
    // The date may stand in any label of the page, so all of them are searched and one match is
    // enough.
    bool dated = false;
    for (QLabel* l : m_page->findChildren<QLabel*>())
        dated |= l->text() == "12月16日 周三";
    QVERIFY(dated);
    m_window.reset();
    open(Entry::empty("2026-12-16"), false, true); // the book shows both for every entry
    QVERIFY(iconButton("删除"));
    QVERIFY(button("重新整理"));
}

// Dictated words go in at the anchor of a selection and replace nothing. With anchor 6 and
// position 2 the three characters land after the sixth, leaving the caret at 9; with anchor 2 and
// position 6 they land after the second, leaving it at 5.
void TestEntryPage::dictation_data()
{
    QTest::addColumn<int>("anchor"); // -1: the field was never clicked
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("caret");
    QTest::newRow("never clicked: at the end") << -1 << -1 << "一二三四五六七八说的话" << 11;
    QTest::newRow("caret after the third") << 3 << 3 << "一二三说的话四五六七八" << 6;
    QTest::newRow("selected from its end back") << 6 << 2 << "一二三四五六说的话七八" << 9;
    QTest::newRow("selected from its start on") << 2 << 6 << "一二说的话三四五六七八" << 5;
}

void TestEntryPage::dictation()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(QString, result);
    QFETCH(int, caret);
    open(Entry::empty("2026-12-16").copyWith(false, {.text = "一二三四五六七八"}), false, true);
    RuledTextEdit* field = m_page->textField();
    // Moving the cursor from code is not a click, so setHasCaret() tells the field that its caret
    // counts. The row with -1 skips both, and the words go to the end (8 + 3 = 11) although an
    // untouched cursor stands at 0.
    if (anchor >= 0) {
        QTextCursor c(field->document());
        c.setPosition(anchor);
        c.setPosition(position, QTextCursor::KeepAnchor);
        field->setTextCursor(c);
        field->setHasCaret();
    }
    dictate("说的话");
    QCOMPARE(field->toPlainText(), result);
    QCOMPARE(field->textCursor().position(), caret);
    QVERIFY(!field->textCursor().hasSelection());
}

// Polishing starts from the stored text and not from what is in the field. The entry is stored
// with blanks at both ends, so the expected text differs from the typed words and also shows the
// blanks gone.
void TestEntryPage::repolishReplacesTyping()
{
    const Entry entry = stored("  下雪了。路上很滑  ");
    spinUntil([&] { return !m_store->syncing(); });
    open(entry, false, false);
    type("还没保存的字");
    button("重新整理")->click();
    QVERIFY(spinUntil([&] { return m_page->textField()->toPlainText() == "下雪了。路上很滑"; }));

    // An entry the store does not hold (just begun in the book): its own text comes back.
    m_window.reset();
    open(Entry::empty("2026-12-16"), false, true);
    type("随便写写");
    button("重新整理")->click();
    QVERIFY(spinUntil([&] { return m_page->textField()->toPlainText().isEmpty(); }));
}

void TestEntryPage::deletion_data()
{
    QTest::addColumn<QString>("answer"); // the dialog's button, or "" to close it otherwise
    QTest::addColumn<bool>("deletes");
    QTest::newRow("删除") << "confirm" << true;
    QTest::newRow("取消") << "cancel" << false;
    QTest::newRow("closed without a choice") << "" << false;
}

// A deleted entry keeps its row with a flag set, which is why the row can be read in all three
// cases.
void TestEntryPage::deletion()
{
    QFETCH(QString, answer);
    QFETCH(bool, deletes);
    const Entry entry = stored("要删的");
    open(entry, false, true);
    iconButton("删除")->click();
    QVERIFY(spinUntil([&] { return dialog() != nullptr; }));
    if (answer.isEmpty())
        dialog()->reject();
    else
        dialog()->findChild<QPushButton*>(answer)->click();
    // A confirmed deletion is awaited. For the other answers there is nothing to wait for, so 100
    // ms are left in which a wrong close or deletion would show.
    if (deletes)
        QVERIFY(spinUntil([&] { return m_book.closed == 1; }));
    else
        spinUntil([] { return false; }, 100);
    QCOMPARE(StoreProbe::db(*m_store)->entryById(entry.id)->deleted, deletes);
    QCOMPARE(m_book.closed, deletes ? 1 : 0);
}

// Where the diary file refuses a write, the page stays with its text and says so.
void TestEntryPage::failuresAreSaid()
{
    const Entry entry = stored("原来的");
    spinUntil([&] { return !m_store->syncing(); });
    {
        // The trigger aborts each INSERT on entries, and both saving and deleting are expected to
        // run into it. It is set after the entry is stored and syncing has ended, since those
        // writes would be refused as well.
        SQLite::Database raw(dbPath().toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON entries "
                 "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    }
    open(entry, false, true);
    type("改过的字");
    button("保存")->click();
    QVERIFY(spinUntil([&] { return messages().contains(EntryPage::kSaveFailed); }));
    QCOMPARE(m_book.closed, 0);
    QCOMPARE(m_page->textField()->toPlainText(), "改过的字");

    iconButton("删除")->click();
    QVERIFY(spinUntil([&] { return dialog() != nullptr; }));
    dialog()->findChild<QPushButton*>("confirm")->click();
    QVERIFY(spinUntil([&] { return messages().contains(EntryPage::kDeleteFailed); }));
    QCOMPARE(m_book.closed, 0);
    QVERIFY(!StoreProbe::db(*m_store)->entryById(entry.id)->deleted);
}

// Each line's baseline lies 6 px above a rule of the paper, the ideographs' feet clear of it:
// the first line and the hundredth, and after scrolling.
void TestEntryPage::linesSitOnTheRules()
{
    QStringList lines;
    for (int i = 0; i < 150; ++i)
        lines << QString("第%1行").arg(i);
    open(Entry::empty("2026-12-16").copyWith(false, {.text = lines.join('\n')}), false, false);
    RuledTextEdit* field = m_page->textField();
    // Gives a baseline in the paper's coordinates: the line's place in the document, less the
    // scrolled distance, plus the viewport's offset on the paper. Each line of this text is its
    // own short block, so the block number is the line number and lineAt(0) suffices.
    auto baselineOnPaper = [&](int blockNo) {
        const QTextBlock block = field->document()->findBlockByNumber(blockNo);
        const QRectF box = field->document()->documentLayout()->blockBoundingRect(block);
        const QTextLine line = block.layout()->lineAt(0);
        const double y = box.top() + line.y() + line.ascent() - field->verticalScrollBar()->value();
        return field->viewport()->mapTo(m_page->paper(), QPoint(0, 0)).y() + y;
    };
    // 437 is 14 × 30 + 17, so the lines could not meet the rules if the view stayed there; it has
    // to settle on a multiple of 30. 1000000 is past the end, and the scroll bar cuts it to its
    // maximum.
    for (int scroll : {0, 437, 1000000}) {
        field->verticalScrollBar()->setValue(scroll);
        const int top = field->verticalScrollBar()->value() / 30;
        // Counting from the first line in view keeps y positive; for a line above the paper
        // std::fmod would give a negative remainder. A baseline 6 px above a rule leaves 24, with
        // half a pixel allowed either way.
        for (int n : {top, top + 1, top + 5}) {
            const double y = baselineOnPaper(n);
            QVERIFY2(
                std::fmod(y, 30.0) > 23.5 && std::fmod(y, 30.0) < 24.5,
                qPrintable(QString("line %1 at scroll %2: baseline %3").arg(n).arg(scroll).arg(y)));
        }
    }
    QVERIFY(field->verticalScrollBar()->value() > 0);
    QCOMPARE(field->verticalScrollBar()->value() % 30, 0);
}

void TestEntryPage::theCaretLineStaysWholeAtTheEnd_data()
{
    QTest::addColumn<bool>("embedded");
    QTest::addColumn<int>("height");
    QTest::newRow("over the timeline") << false << 700;
    QTest::newRow("in the book") << true << 713;
}

// Ctrl+End in a long entry, then typing: the caret's line is whole at the bottom of the view,
// and the lines still sit on the rules.
void TestEntryPage::theCaretLineStaysWholeAtTheEnd()
{
    QFETCH(bool, embedded);
    QFETCH(int, height);
    QString text;
    // Paragraphs hold 60 to 99 ideographs besides their number, so their lengths vary. The text
    // ends in a line break, so Ctrl+End lands in an empty last block.
    for (int i = 0; text.size() < 20000; ++i)
        text += QString("第%1段，").arg(i) + QString(60 + i % 40, u'字') + "\n";
    open(Entry::empty("2026-12-16").copyWith(false, {.text = text}), false, embedded,
         {524, height});
    RuledTextEdit* field = m_page->textField();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    commit(field, "又写");
    QTest::keyClick(field, Qt::Key_Return);
    commit(field, "一行");
    spinUntil([] { return false; }, 50);
    const QRect caret = field->cursorRect();
    // QRect::bottom() is the last pixel row inside the rectangle, so in a view 600 high a whole
    // caret may end at 599 at most.
    QVERIFY2(caret.bottom() < field->viewport()->height(),
             qPrintable(QString("caret %1..%2 in a view of %3")
                            .arg(caret.top())
                            .arg(caret.bottom())
                            .arg(field->viewport()->height())));
    QCOMPARE(field->verticalScrollBar()->value() % 30, 0);
    const QTextBlock last = field->document()->lastBlock();
    const QRectF box = field->document()->documentLayout()->blockBoundingRect(last);
    // The last line of the last block is the one just typed; a block that wraps would have its
    // caret line at this index too.
    const QTextLine line = last.layout()->lineAt(last.layout()->lineCount() - 1);
    const double y = field->viewport()->mapTo(m_page->paper(), QPoint(0, 0)).y() + box.top() +
                     line.y() + line.ascent() - field->verticalScrollBar()->value();
    QVERIFY2(std::fmod(y, 30.0) > 23.5 && std::fmod(y, 30.0) < 24.5,
             qPrintable(QString("the last baseline at %1").arg(y)));
}

void TestEntryPage::keyboardAndAccessibility()
{
    const Entry entry = stored("原来的");
    open(entry, false, true);
    QCOMPARE(QAccessible::queryAccessibleInterface(m_page->textField())->text(QAccessible::Name),
             "日记正文");
    for (const char* tip : {"返回", "删除"})
        QCOMPARE(QAccessible::queryAccessibleInterface(iconButton(tip))->text(QAccessible::Name),
                 QString(tip));
    for (const char* label : {"重新整理", "保存"})
        QCOMPARE(QAccessible::queryAccessibleInterface(button(label))->text(QAccessible::Name),
                 QString(label));
    QVERIFY(!m_page->textField()->hasFocus()); // the caret waits for the first click

    m_page->textField()->setFocus();
    QTest::keyClick(m_page->textField(), Qt::Key_Escape); // does nothing here
    QCOMPARE(m_book.closed, 0);
    type("按键保存");
    m_page->save(); // the window's 保存 (tst_diary_app presses Ctrl+S)
    QVERIFY(spinUntil([&] { return m_book.closed == 1; }));
    QCOMPARE(StoreProbe::db(*m_store)->entryById(entry.id)->text, "按键保存");
}

void TestEntryPage::anAnswerAfterThePageWentChangesNothing()
{
    const Entry entry = stored("原来的");
    spinUntil([&] { return !m_store->syncing(); });
    open(entry, false, true);
    // The answer is held back for 300 ms and the page is deleted at once, so it arrives with no
    // page left to receive it. The 600 ms wait below must stay longer than this delay, or the test
    // would end before the case occurs.
    m_server->fail({.path = "/api/entries/*", .kind = Kind::Delay, .delay = 300ms});
    button("重新整理")->click();
    delete m_page;
    spinUntil([] { return false; }, 600);
    QCOMPARE(m_book.closed, 0);
}

void TestEntryPage::enterBreaksEveryLine()
{
    open(Entry::empty("2026-12-16"), true, false);
    RuledTextEdit* field = m_page->textField();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return); // a blank line before the first words
    commit(field, "甲");
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(field, Qt::Key_Return);
    commit(field, "乙");
    QTest::keyClick(field, Qt::Key_Enter);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    // One break before 甲, three after it, and two after 乙 from Enter and Shift+Return.
    // toPlainText() gives "\n" for a new block and for a line separator alike, so either kind of
    // break passes.
    QCOMPARE(field->toPlainText(), "\n甲\n\n\n乙\n\n");
}

void TestEntryPage::typingLeftBehindIsOfferedBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("embedded");
    QTest::newRow("返回 over the timeline") << "back" << false;
    QTest::newRow("返回 in the book") << "back" << true;
    QTest::newRow("another page took its place") << "replaced" << true;
}

// Follows one draft through its life: left behind, offered, restored, left again, discarded. The
// same entry value can be reopened each time because the stored row never changes in between.
void TestEntryPage::typingLeftBehindIsOfferedBack()
{
    QFETCH(QString, how);
    QFETCH(bool, embedded);
    const Entry entry = stored("原来的");
    open(entry, false, embedded);
    QVERIFY(m_page->draftNotice()->isHidden());
    type("原来的，又写了一段");
    if (how == "back")
        iconButton("返回")->click();
    else
        m_window.reset(); // the book put another page on the right
    QCOMPARE(StoreProbe::db(*m_store)->entryById(entry.id)->text,
             "原来的"); // the diary is untouched

    // Opened again: the stored text as before, and a notice offering the draft.
    m_window.reset();
    // The earlier page is gone by now, in whichever way it was left, so the draft comes from the
    // draft store and not from a living page.
    open(entry, false, embedded);
    QCOMPARE(m_page->textField()->toPlainText(), "原来的");
    QVERIFY(m_page->draftNotice()->isVisible());
    QCOMPARE(m_page->draftNotice()->accessibleName(), EntryPage::kDraftNotice);
    button(EntryPage::kRestore)->click();
    QCOMPARE(m_page->textField()->toPlainText(), "原来的，又写了一段");
    QCOMPARE(m_page->textField()->textCursor().position(), 9); // the caret at its end
    QVERIFY(m_page->draftNotice()->isHidden());
    QVERIFY(m_page->textField()->hasFocus());

    // Left once more, then discarded: nothing is offered after that.
    m_window.reset();
    // The restored text was never saved, so destroying the page without pressing a button has to
    // leave the draft behind again.
    open(entry, false, embedded);
    QVERIFY(m_page->draftNotice()->isVisible());
    QWidget* discard = button(EntryPage::kDiscard);
    discard->setFocus();
    QTest::keyClick(discard, Qt::Key_Space); // the notice answers the keyboard
    QVERIFY(m_page->draftNotice()->isHidden());
    QCOMPARE(m_page->textField()->toPlainText(), "原来的");
    m_window.reset();
    open(entry, false, embedded);
    QVERIFY(m_page->draftNotice()->isHidden());
    QVERIFY(!m_store->drafts().draft(m_store->account(), entry.id));
}

void TestEntryPage::savingDeletingAndBlankTypingLeaveNoDraft()
{
    DraftStore& drafts = m_store->drafts();
    const QString me = m_store->account();

    // Saved: the draft goes with the save.
    const Entry saved = stored("第一篇");
    open(saved, false, true);
    type("第一篇改过");
    // Writes the draft now instead of waiting for the page to do so in its own time. The check
    // that it exists gives meaning to the later check that it is gone.
    m_page->keepDraft();
    QVERIFY(drafts.draft(me, saved.id));
    button("保存")->click();
    QVERIFY(spinUntil([&] { return m_book.closed == 1; }));
    // Destroying a page can itself leave a draft, so the window goes before the check; otherwise a
    // draft written on the way out would be missed.
    m_window.reset();
    QVERIFY(!drafts.draft(me, saved.id));

    // Deleted: its draft is gone too.
    const Entry deleted = stored("第二篇");
    open(deleted, false, true);
    type("第二篇改过");
    m_page->keepDraft();
    iconButton("删除")->click();
    QVERIFY(spinUntil([&] { return dialog() != nullptr; }));
    dialog()->findChild<QPushButton*>("confirm")->click();
    QVERIFY(spinUntil([&] { return m_book.closed == 1; }));
    m_window.reset();
    QVERIFY(!drafts.draft(me, deleted.id));

    // Typing erased again, or only blanks: nothing of the user's own to keep.
    const Entry kept = stored("第三篇");
    open(kept, false, false);
    type("第三篇加了字");
    m_page->keepDraft();
    QVERIFY(drafts.draft(me, kept.id));
    // The text equals the stored one again, so the draft kept a moment ago must be removed, not
    // merely left unrenewed.
    type("第三篇");
    iconButton("返回")->click();
    QVERIFY(!drafts.draft(me, kept.id));
    open(Entry::empty("2026-12-16"), true, false);
    type("  \n ");
    iconButton("返回")->click();
    // The draft of a new entry is looked up by account alone, whereas drafts of existing entries
    // also need the entry's id.
    QVERIFY(!drafts.newEntryDraft(me));
}

void TestEntryPage::aDraftIsWrittenSoonAfterTyping()
{
    // A file of its own, as the app has: what the page keeps reaches the disk by itself.
    const QString path = m_dir.filePath("drafts-soon.db");
    m_store->useDrafts(DraftStore::open(path));
    open(Entry::empty("2026-12-16"), true, false);
    m_page->textField()->setFocus();
    commit(m_page->textField(), "一直在写");
    QElapsedTimer clock;
    clock.start();
    QVERIFY(
        spinUntil([&] { return m_store->drafts().newEntryDraft(m_store->account()).has_value(); }));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // The wait above sees the draft in memory. It must be flushed before a second DraftStore
    // opened on the same path can be expected to read it.
    m_store->drafts().flush();
    const auto onDisk = DraftStore::open(path)->newEntryDraft(m_store->account());
    QVERIFY(onDisk);
    QCOMPARE(onDisk->text, "一直在写");
    QVERIFY(onDisk->isNew);
    QCOMPARE(onDisk->entryId, m_page->entry().id);
}

void TestEntryPage::anotherAccountNeverSeesADraft()
{
    const Entry entry = stored("共用的一篇");
    // The draft is kept under the very id of the entry that is opened, so a lookup that ignored
    // the account would find it and show the notice.
    m_store->drafts().keep("13900000000", {.entryId = entry.id,
                                           .entryDate = entry.entryDate,
                                           .createdAt = entry.createdAt,
                                           .isNew = false,
                                           .text = "别人的草稿"});
    open(entry, false, true);
    QVERIFY(m_page->draftNotice()->isHidden());
    QCOMPARE(m_page->textField()->toPlainText(), "共用的一篇");
}

void TestEntryPage::typingDuringARepolishSurvives()
{
    const Entry entry = stored("下雪了。路上很滑");
    spinUntil([&] { return !m_store->syncing(); });
    open(entry, false, false);
    // The 600 ms delay holds the polishing open long enough to check the controls and type while
    // it runs.
    m_server->fail({.path = "/api/entries/*", .kind = Kind::Delay, .delay = 600ms});
    // The pointer is kept because the button changes its label during the run, and button() could
    // not find it by the old one.
    QPushButton* again = button(EntryPage::kRepolish);
    again->click();
    // While it runs the page says so, and neither control can be pressed.
    QCOMPARE(again->text(), EntryPage::kRepolishing);
    QVERIFY(!again->isEnabled());
    QVERIFY(!button("保存")->isEnabled());
    m_page->save(); // nor by the window's command
    type("下雪了。路上很滑。回家时鞋全湿了");
    QVERIFY(spinUntil([&] { return again->isEnabled(); }));
    QCOMPARE(again->text(), EntryPage::kRepolish);
    QVERIFY(button("保存")->isEnabled());

    // The field shows the stored text; the typing is the draft, offered back.
    const QString polished = StoreProbe::db(*m_store)->entryById(entry.id)->text;
    QCOMPARE(m_page->textField()->toPlainText(), polished);
    QVERIFY(m_page->draftNotice()->isVisible());
    QCOMPARE(m_store->drafts().draft(m_store->account(), entry.id)->text,
             "下雪了。路上很滑。回家时鞋全湿了");
    button(EntryPage::kRestore)->click();
    QCOMPARE(m_page->textField()->toPlainText(), "下雪了。路上很滑。回家时鞋全湿了");
}

// An entry the server will not take says so on its page, with the server's words; changing it
// and saving sends it again, and the line goes once the server takes it.
void TestEntryPage::aRefusedEntrySaysWhyAndCanBeChanged()
{
    // Set before the entry is stored, so that its first upload is the one refused. Nothing below
    // withdraws it, so the test counts on it being spent by the time the changed text is sent.
    m_server->fail({.path = "/api/entries/*",
                    .method = "PUT",
                    .status = 422,
                    .body = R"({"error":"text too long for this server"})"});
    const Entry entry = stored("服务器不收的一篇");
    QVERIFY(spinUntil([&] { return m_store->refusal(entry.id).has_value(); }));
    QVERIFY(spinUntil([&] { return !m_store->syncing(); }));
    QVERIFY(!m_store->lastError()); // the sync itself went through
    open(entry, false, false);
    QLabel* line = m_page->refusalLine();
    QVERIFY(line->isVisible());
    QVERIFY2(line->text().startsWith("服务器没有收下这篇日记"), qPrintable(line->text()));
    QVERIFY(line->text().contains("text too long for this server"));
    QVERIFY(line->text().contains("422"));

    type("改短一点");
    button("保存")->click();
    QVERIFY(spinUntil([&] { return closed(false); }));
    QVERIFY(spinUntil([&] { return !m_store->syncing(); }));
    QCOMPARE(m_store->refusal(entry.id), std::nullopt);
    QVERIFY(!StoreProbe::db(*m_store)->entryById(entry.id)->dirty);
    // Opened from the store's present entry, since the local copy still holds the refused text.
    open(*m_store->entryById(entry.id), false, false);
    QVERIFY(m_page->refusalLine()->isHidden());
}

// A drafts file that cannot be written is said on the page, once; typing and saving go on.
void TestEntryPage::draftsThatCannotBeWrittenAreSaidOnce()
{
    // An ordinary file stands where the path needs a folder, so the drafts file cannot be created
    // beneath it.
    QFile blocker(m_dir.filePath("not-a-folder"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_store->useDrafts(DraftStore::open(blocker.fileName() + "/drafts.db"));
    QVERIFY(!m_store->drafts().lastError().isEmpty());
    open(Entry::empty("2026-12-16"), true, false);
    QLabel* warning = m_page->draftWarning();
    QVERIFY(warning->isVisible());
    QVERIFY2(warning->text().startsWith("草稿无法保存："), qPrintable(warning->text()));
    QVERIFY(warning->text().contains(blocker.fileName()));
    const QString said = warning->text();
    // Typing and keeping a draft meets the same failure again. The warning must stay word for word
    // the same, and the count below shows that no second label was added.
    commit(m_page->textField(), "还是可以写");
    m_page->keepDraft();
    QCOMPARE(warning->text(), said);
    const QList<QLabel*> labels = m_page->findChildren<QLabel*>();
    QCOMPARE(std::count_if(labels.cbegin(), labels.cend(),
                           [](QLabel* l) { return l->text().startsWith("草稿无法保存"); }),
             1);
    button("保存")->click();
    QVERIFY(spinUntil([&] { return closed(false); }));
    QCOMPARE(m_store->entries().first().text, "还是可以写");
}

// The class is declared in this .cpp file, so the moc output is included below; without it the
// meta-object that Qt Test uses to find the slots would be missing at link time.
QTEST_MAIN(TestEntryPage)
#include "tst_entry_page.moc"
