#pragma once

#include "core/storage/drafts.h"
#include "ui/widgets/navigator.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace velloria {

class DiaryStore;
class TitleBar;

// A page that opens over the timeline or on the book's right page: an entry, a summary or the
// settings. It moves between the two places when the window crosses the width rule, keeping all
// it holds. While it is open it is remembered as the account's open page, so that the next start
// (after a quit, a kill or a sign-in the server refused) opens it again.
class DiaryPage : public QWidget {
    Q_OBJECT
public:
    // In the book (`embedded`) or over the narrow timeline: it lays itself out for its place.
    bool embedded() const { return m_embedded; }
    void place(bool embedded);
    // The container that shows the page, given by it: the page closes through it.
    void setNavigator(Navigator* navigator) { m_navigator = NavigatorHandle(navigator); }
    Navigator* navigator() const { return m_navigator.get(); }
    // What opens this page again.
    virtual OpenPage openPage() const = 0;
    // Leaves the page as its back control does (Esc, wherever the focus is in the window).
    void exitPage() { _exit(); }
    // Where the keyboard goes when the page itself is given the focus: its content (the first
    // control below the title bar), never the page, which no one can see focused.
    virtual QWidget* firstFocus() const;
    // Opened from a search: marks where `terms` occur and brings the first into view. Pages
    // without text ignore it.
    virtual void showFound(const QStringList& terms) { Q_UNUSED(terms); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    // The page's content has come (a summary that was loading): the keyboard that waited on
    // the title bar for want of it moves there.
    void contentReady();
    DiaryPage(DiaryStore& store, bool embedded, QWidget* parent);
    // The page has moved to the other place; it lays itself out for it.
    virtual void placed() {}
    // The page's own way out: what its back control does.
    virtual void _exit() = 0;
    // The page's title bar with its back control, added to `column`: both it and Esc, wherever
    // the focus is in the page, leave the page (_exit()).
    TitleBar* addTitleBar(QVBoxLayout* column, const QString& title);
    // Records the page as the one open; called once the page is built.
    void remember();
    // Closes the page at the user's word, through its navigator: it is no longer the open page.
    void leave();

    DiaryStore& m_store;
    // The account the page was opened for: a sign-out while it is open does not change it.
    const QString m_account;

private:
    bool m_embedded;
    NavigatorHandle m_navigator;
    QPointer<QWidget> m_waitingFocus; // the title bar's control that took the focus for now
};

} // namespace velloria
