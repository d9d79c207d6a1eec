#pragma once

#include "ui/theme.h"

#include <QCoroTask>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QKeyEvent;
class QAbstractButton;

class QLabel;
class QStyleOptionViewItem;

namespace velloria {

// An icon-only button: a Material icon glyph, a tooltip, and the same text as its accessible name.
class IconButton : public QToolButton {
    Q_OBJECT
public:
    IconButton(char16_t glyph, const QString& tooltip, QWidget* parent = nullptr, int size = 22,
               IconStyle style = IconStyle::Filled);
    void setGlyph(char16_t glyph);
    // The glyph in `role`, in the scheme painted at the time.
    void setGlyphColor(ColorRole role);
    // Its fixed size: a tool button's own hint measures a space in the icon font, which has
    // none, and so would look through the system's fonts for one.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Enter and Return press it, as Space does.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
    IconStyle m_style;
    ColorRole m_color = ColorRole::Ink;
};

enum class ButtonKind { Filled, Outlined, Text };

// A themed push button of one of Material's three kinds.
// Reached by Tab, not taken by a click (typing stays where it is); a ring around the whole pill
// shows the keyboard focus; Enter and Return press it, as Space does.
class Button : public QPushButton {
    Q_OBJECT
public:
    Button(const QString& text, ButtonKind kind, QWidget* parent = nullptr);
    // How far the pill draws in for the focus ring around it.
    static constexpr int kRingSpace = 3;
    // Rules of the caller's after the kind's own, written again with them when the scheme
    // changes.
    void addSheet(std::function<QString()> more);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString sheetOfKind() const;

    ButtonKind m_kind;
    std::function<QString()> m_more;
};

// A settings section's heading, and a line of help under it: small, muted, wrapped.
QLabel* sectionTitle(const QString& text, QWidget* parent);
QLabel* helpText(const QString& text, QWidget* parent);

// Enter and Return press a focused button, as Space does.
bool pressByEnter(QAbstractButton* button, QKeyEvent* event);
// The keyboard focus of a control drawn by hand: a 2-pixel ring in the accent colour along its
// edge, corners of at most `radius`; nothing while it has no focus.
void paintFocusRing(QWidget* widget, double radius);
// Whether the keyboard is on the item `option` paints: it is the view's current item and the
// view has the focus.
bool keyboardOn(const QStyleOptionViewItem& option);

// The bar at the top of a page: optional back button, title, trailing actions. Flat, in paper
// and ink.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(const QString& title, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    // Shows the leading back button; it emits back().
    void showBack(bool shown);
    IconButton* backButton() const { return m_back; }
    // Adds an action at the trailing end.
    void addAction(QWidget* action);

signals:
    void back();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* m_actions;
    IconButton* m_back;
    QLabel* m_title;
};

// An indeterminate circular progress spinner.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 24, double strokeWidth = 2.5, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    double m_stroke;
    int m_angle = 0;
    int m_timer = 0;
};

// A transient notice at the bottom of `anywhere`'s window: stays 4000 ms, then goes by itself.
// Notices already showing stay; a new one stacks above them.
QLabel* showBottomMessage(QWidget* anywhere, const QString& text);
inline constexpr int kBottomMessageMs = 4000;

// A button at the end of `field` that empties it, shown while it holds text: a glyph of the icon
// font, where the style's own clear button would look up an icon theme and load every image
// plug-in before the first paint.
QAction* addClearButton(QLineEdit* field);
inline const QString kClearText = QStringLiteral("清除");

// A modal question with a cancel and a confirm button; true when confirmed.
// The confirm button is a text button unless `confirmKind` says otherwise.
QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString confirmText,
                          ButtonKind confirmKind = ButtonKind::Text,
                          QString cancelText = QStringLiteral("取消"));

// Pages on top of each other: push, pop, and pages found by key.
class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget* parent = nullptr);
    // Puts `page` on top; a page with the same key already in the stack is replaced.
    void push(QWidget* page, const QString& key = {});
    // Removes the top page (never the bottom one) and deletes it later.
    void pop();
    // Takes `page` off the stack without deleting it; it then has no parent.
    void take(QWidget* page);
    bool canPop() const { return count() > 1; }
    QWidget* page(const QString& key) const { return m_keyed.value(key); }

private:
    QHash<QString, QWidget*> m_keyed;
};

} // namespace velloria
