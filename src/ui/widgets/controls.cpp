/*
 * Draws and wires the small controls the pages are built from: buttons, title bar, spinner,
 * passing notices, a yes-or-no dialog and a stack of pages. Colours are looked up by role, either
 * at paint time or in a recipe given to sheet::set, so a change of scheme reaches controls already
 * on screen. Both button classes send their keys through pressByEnter and finish their painting
 * with paintFocusRing, which opens its own painter and so comes last. PageStack keeps its pages in
 * order with the newest on top, plus a map from key to page that push, pop and take keep in step
 * with the stack.
 */
#include "ui/widgets/controls.h"

#include "ui/theme.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace velloria {

namespace {} // namespace

IconButton::IconButton(char16_t glyph, const QString& tooltip, QWidget* parent, int size,
                       IconStyle style)
    : QToolButton(parent), m_size(size), m_style(style)
{
    // The glyph is a code point of the icon font, so any other font here would show a wrong or
    // empty character.
    setFont(paperTheme().iconFont(size, style));
    setGlyph(glyph);
    setToolTip(tooltip);
    // The text is a bare icon code point that means nothing read aloud, so a screen reader gets
    // the tooltip's words instead.
    setAccessibleName(tooltip);
    setAutoRaise(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // The 18 px leave 9 on each side of the glyph for the wash and the ring: a 24 px glyph sits in
    // a 42 px square. sizeHint repeats the sum, and the two must agree.
    setFixedSize(size + 18, size + 18);
}

QSize IconButton::sizeHint() const
{
    return {m_size + 18, m_size + 18};
}

// The glyph is kept as the button's text, which paintEvent reads back with text(); setText asks
// for the repaint itself.
void IconButton::setGlyph(char16_t glyph)
{
    setText(QString(QChar(glyph)));
}

void IconButton::setGlyphColor(ColorRole role)
{
    // The role is stored, not its colour: paintEvent looks the colour up each time, so a repaint
    // after a change of scheme is enough.
    m_color = role;
    update();
}

// Call it after the widget's own painting, with no other painter still active on the widget, since
// Qt allows one at a time. It draws nothing without focus.
void paintFocusRing(QWidget* widget, double radius)
{
    if (!widget->hasFocus()) return;
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(roleColor(ColorRole::Accent)), 2));
    p.setBrush(Qt::NoBrush);
    // Half of the 2 px pen falls on either side of its path, so a path 1 px inside the edge keeps
    // the whole line within the widget.
    const QRectF ring = QRectF(widget->rect()).adjusted(1, 1, -1, -1);
    // Capped at half the height, a large radius gives a full round end: a 42 px icon button passes
    // 42, the ring is 40 high, and the radius becomes 20.
    radius = std::min(radius, ring.height() / 2);
    p.drawRoundedRect(ring, radius, radius);
}

void IconButton::paintEvent(QPaintEvent*)
{
    // Painted whole, with no sheet of its own to polish: the glyph, a round wash under the
    // pointer, the keyboard's ring (a click does not focus it).
    QPainter p(this);
    if (isEnabled() && (underMouse() || isDown())) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(pointerWash(18)));
        p.drawEllipse(QRectF(rect()));
    }
    p.setFont(font());
    p.setPen(QColor(roleColor(m_color)));
    p.drawText(rect(), Qt::AlignCenter, text());
    // Ended by hand because paintFocusRing opens a second painter on the same widget.
    p.end();
    paintFocusRing(this, height());
}

void IconButton::keyPressEvent(QKeyEvent* event)
{
    if (!pressByEnter(this, event)) QToolButton::keyPressEvent(event);
}

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    QFont font = paperTheme().font(TextStyle::TitleMedium);
    // Replaces the size the type scale gave; the family stays that of TitleMedium.
    font.setPixelSize(17);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    return title;
}

QLabel* helpText(const QString& text, QWidget* parent)
{
    auto* help = new QLabel(text, parent);
    help->setWordWrap(true);
    help->setFont(paperTheme().font(TextStyle::BodySmall));
    sheet::setText(help, ColorRole::Muted);
    return help;
}

// True when the item has the focus and its view holds the keyboard too. An option may come without
// a widget, hence the null test before hasFocus.
bool keyboardOn(const QStyleOptionViewItem& option)
{
    return (option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus();
}

// Returns true when the key was dealt with; on false the caller must hand the event to its base
// class. Return and the keypad's Enter count, and the keypad modifier is let through because the
// latter carries it. With Shift or Ctrl held, or on a disabled button, the answer is false.
bool pressByEnter(QAbstractButton* button, QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) || !button->isEnabled()) return false;
    // A held key clicks once: its repeats are accepted below but press nothing, so they do not
    // travel on to a parent such as a dialog. animateClick shows the button down first, and the
    // click follows a moment later.
    if (!event->isAutoRepeat()) button->animateClick();
    event->accept();
    return true;
}

void Button::keyPressEvent(QKeyEvent* event)
{
    if (!pressByEnter(this, event)) QPushButton::keyPressEvent(event);
}

void Button::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    // At the minimum height of 40 the ring is 38 high, so 19 makes its ends fully round.
    paintFocusRing(this, 19);
}

Button::Button(const QString& text, ButtonKind kind, QWidget* parent)
    : QPushButton(text, parent), m_kind(kind)
{
    setCursor(Qt::PointingHandCursor);
    // A mouse click does not take the focus, so clicking leaves no ring behind.
    setFocusPolicy(Qt::TabFocus);
    setFont(paperTheme().font(TextStyle::LabelLarge));
    setMinimumHeight(40);
    // The recipe runs at once, while m_more is still empty, and again at each change of scheme; it
    // reads m_more anew each time, which is how addSheet takes effect later.
    sheet::set(this, [this] { return sheetOfKind() + (m_more ? m_more() : QString()); });
}

// `more` must hold a callable, as it is called right here. A second call replaces the first one's
// rules. They follow the kind's own, so they win where selectors weigh the same.
void Button::addSheet(std::function<QString()> more)
{
    // The recipe set at construction writes them from now on, at each change of scheme.
    m_more = std::move(more);
    // Written directly for now, since storing m_more does not by itself run the recipe.
    setStyleSheet(sheetOfKind() + m_more());
}

// Builds the sheet in two parts: the colours of the kind, then the shape and states shared by all
// three. The hover rule stands last so that its background replaces the kind's. With r for
// kRingSpace, a focused pill 40 px high shrinks to 40 - 2r, whose half is the 20 - r given as
// radius, and a side still takes r + (24 - r) = 24 px.
QString Button::sheetOfKind() const
{
    const ColorScheme s = paperTheme().scheme;
    QString css;
    switch (m_kind) {
    case ButtonKind::Filled:
        css = QStringLiteral("QPushButton { background: %1; color: %2; border: none; }"
                             "QPushButton:disabled { background: %3; color: %4; }")
                  .arg(sheet::name(roleColor(ColorRole::Accent)),
                       sheet::name(roleColor(ColorRole::OnAccent)),
                       sheet::name(roleColor(ColorRole::Divider)),
                       sheet::name(roleColor(ColorRole::Muted)));
        break;
    case ButtonKind::Outlined:
        css = QStringLiteral("QPushButton { background: transparent; color: %1;"
                             " border: 1px solid %2; }"
                             "QPushButton:disabled { color: %3; }")
                  .arg(sheet::name(roleColor(ColorRole::Accent)), sheet::name(s.outline),
                       sheet::name(roleColor(ColorRole::Muted)));
        break;
    case ButtonKind::Text:
        css = QStringLiteral("QPushButton { background: transparent; color: %1; border: none; }"
                             "QPushButton:disabled { color: %2; }")
                  .arg(sheet::name(roleColor(ColorRole::Accent)),
                       sheet::name(roleColor(ColorRole::Muted)));
        break;
    }
    // Focused, the pill draws in to leave room for the ring around it: unfocused it keeps its
    // place on the column's edges. Its padding gives up what the margin takes, so the label
    // keeps its width (a short label was cut).
    return css + QStringLiteral("QPushButton { border-radius: 20px; padding: 0 24px;"
                                " outline: none; }"
                                "QPushButton:focus { margin: %2px; border-radius: %3px;"
                                " padding: 0 %4px; }"
                                "QPushButton:hover { background-color: %1; }")
                     .arg(m_kind == ButtonKind::Filled ? sheet::name(s.primary)
                                                       : sheet::name(pointerWash(14)))
                     .arg(kRingSpace)
                     .arg(20 - kRingSpace)
                     .arg(24 - kRingSpace);
}

TitleBar::TitleBar(const QString& title, QWidget* parent) : QWidget(parent)
{
    setFixedHeight(56);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 8, 0);
    row->setSpacing(4);
    m_back = new IconButton(icon::chevronLeft, QStringLiteral("返回"), this);
    // A hidden widget takes no room in the layout, so the title starts at the left until
    // showBack(true).
    m_back->hide();
    connect(m_back, &QToolButton::clicked, this, &TitleBar::back);
    m_title = new QLabel(title, this);
    m_title->setFont(paperTheme().font(TextStyle::TitleLarge));
    sheet::set(m_title,
               [] { return sheet::text(ColorRole::Ink) + QStringLiteral("padding-left: 12px;"); });
    row->addWidget(m_back);
    // The title takes all the spare width, which pushes the actions to the right edge.
    row->addWidget(m_title, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(0);
    row->addLayout(m_actions);
}

void TitleBar::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString TitleBar::title() const
{
    return m_title->text();
}

void TitleBar::showBack(bool shown)
{
    m_back->setVisible(shown);
}

// Actions line up left to right in the order they are added, and the layout makes the bar their
// parent.
void TitleBar::addAction(QWidget* action)
{
    m_actions->addWidget(action);
}

void TitleBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(roleColor(ColorRole::Paper))); // flat: no shadow, no line
}

Spinner::Spinner(int size, double strokeWidth, QWidget* parent)
    : QWidget(parent), m_size(size), m_stroke(strokeWidth)
{
    setFixedSize(size, size);
}

// It turns only while it can be seen: a hidden spinner wakes nobody.
void Spinner::showEvent(QShowEvent*)
{
    // Zero means no timer. A second show without a hide between must not start another, as the
    // first one's id would be lost and it could not be stopped.
    if (!m_timer) m_timer = startTimer(16);
}

void Spinner::hideEvent(QHideEvent*)
{
    if (m_timer) killTimer(m_timer);
    m_timer = 0;
}

void Spinner::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer) return;
    // Six degrees every 16 ms take 60 ticks, about one second, to bring the angle back to 0.
    m_angle = (m_angle + 6) % 360;
    update();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(roleColor(ColorRole::Accent)), m_stroke, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Half the stroke lies outside the arc's path; the inset keeps it, and half a pixel of
    // smoothing, inside the widget.
    const double inset = m_stroke / 2 + 0.5;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The arc breathes between a quarter and three quarters of the circle while it turns.
    const double phase = (m_angle % 180) / 180.0;
    // QPainter counts arcs in sixteenths of a degree, hence the 16. At angle 45 the phase is 0.25
    // and the span 180 degrees; at 90 it peaks at 270; at 180 it is back to 90.
    const int span = int((90 + 180 * (phase < 0.5 ? phase * 2 : 2 - phase * 2)) * 16);
    // A negative start runs clockwise. Doubling the angle gives two whole turns per cycle, so
    // there is no jump when it wraps from 354 to 0.
    p.drawArc(box, -m_angle * 16 * 2, span);
}

// The notice belongs to the window of `anywhere` and deletes itself after kBottomMessageMs, so a
// caller that keeps the returned pointer longer needs a QPointer. Its place is worked out once,
// here.
QLabel* showBottomMessage(QWidget* anywhere, const QString& text)
{
    QWidget* window = anywhere->window();
    auto* message = new QLabel(text, window);
    // The name is how later notices find this one in the search below.
    message->setObjectName(QStringLiteral("bottomMessage"));
    message->setFont(paperTheme().font(TextStyle::BodyMedium));
    sheet::set(message, [] {
        return QStringLiteral("QLabel { background: %1; color: %2;"
                              " border-radius: 4px; padding: 14px 16px; }")
            .arg(sheet::name(paperTheme().scheme.inverseSurface),
                 sheet::name(paperTheme().scheme.inverseOnSurface));
    });
    message->setWordWrap(true);
    const int width = std::min(window->width() - 24, 560);
    message->setFixedWidth(width);
    // Font, sheet, wrapping and width must be set before this, because the height depends on how
    // the text wraps. A window 400 px wide gives a label of 376, 12 px from either side.
    message->adjustSize();
    // Above the notices already showing.
    int bottom = window->height() - 12;
    for (QLabel* other :
         window->findChildren<QLabel*>(QStringLiteral("bottomMessage"), Qt::FindDirectChildrenOnly))
        if (other != message && other->isVisible()) bottom = std::min(bottom, other->y() - 8);
    // In a window 600 px high, a first notice 48 px high ends at 588 and starts at 540; the next
    // ends at 532, 8 px above it.
    message->move((window->width() - width) / 2, bottom - message->height());
    message->show();
    message->raise();
    // With the message as context, the timer's call is dropped if the window has already taken the
    // label down with it.
    QTimer::singleShot(kBottomMessageMs, message, &QObject::deleteLater);
    return message;
}

QAction* addClearButton(QLineEdit* field)
{
    QAction* clear =
        field->addAction(glyphIcon(icon::cancel, ColorRole::Muted), QLineEdit::TrailingPosition);
    clear->setText(kClearText);
    clear->setToolTip(kClearText);
    // textChanged speaks only of later changes, so the state for text already in the field is set
    // here.
    clear->setVisible(!field->text().isEmpty());
    QObject::connect(field, &QLineEdit::textChanged, clear,
                     [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    QObject::connect(clear, &QAction::triggered, field, [field] {
        // Clearing emits textChanged, which hides the action through the connection above.
        field->clear();
        field->setFocus(Qt::MouseFocusReason);
    });
    return clear;
}

// The strings are taken by value because the coroutine outlives the call: references to a caller's
// temporaries could be dead after the co_await. Escape and closing the window reject the dialog,
// so they give false like the cancel button.
QCoro::Task<bool> confirm(QWidget* parent, QString title, QString text, QString confirmText,
                          ButtonKind confirmKind, QString cancelText)
{
    // The parent may delete the dialog during the wait; the QPointer then turns null and the
    // clean-up below is skipped.
    QPointer dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    // Not WA_DeleteOnClose: QCoro resumes through a queued call in the dialog's context, which
    // a dialog deleted on close would swallow.
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    auto* heading = new QLabel(title, dialog);
    heading->setFont(paperTheme().font(TextStyle::HeadlineSmall));
    auto* body = new QLabel(text, dialog);
    body->setWordWrap(true);
    body->setFont(paperTheme().font(TextStyle::BodyMedium));
    column->addWidget(heading);
    column->addWidget(body);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new Button(cancelText, ButtonKind::Text, dialog);
    auto* ok = new Button(confirmText, confirmKind, dialog);
    ok->setObjectName(QStringLiteral("confirm"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    // open() returns at once, unlike exec(), and no event is handled before the co_await connects,
    // so `finished` cannot be missed.
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

PageStack::PageStack(QWidget* parent) : QStackedWidget(parent) {}

// Puts `page` on top. A key stands for one page at a time: the page already held under it,
// wherever it lies in the stack, is removed and deleted, so `page` must be a different one. With
// an empty key nothing is replaced.
void PageStack::push(QWidget* page, const QString& key)
{
    if (!key.isEmpty()) {
        if (QWidget* old = m_keyed.value(key)) {
            removeWidget(old);
            old->deleteLater();
        }
        m_keyed.insert(key, page);
        connect(page, &QObject::destroyed, this, [this, key, page] {
            // A replaced page dies later, through deleteLater, when the key already names its
            // successor; without the comparison its death would erase the new entry.
            if (m_keyed.value(key) == page) m_keyed.remove(key);
        });
    }
    // Asked before the switch, because hiding the current page moves the focus.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    addWidget(page);
    setCurrentWidget(page);
    // The page taking the whole window takes the keyboard, on its content.
    if (hadFocus) page->setFocus(Qt::OtherFocusReason);
}

void PageStack::pop()
{
    // Two pages are needed from here on, as the one at count() - 2 is read below.
    if (!canPop()) return;
    QWidget* top = widget(count() - 1);
    const bool hadFocus = top->isAncestorOf(focusWidget());
    // Where the keyboard was on the page beneath, asked before hiding the top passes it on.
    QPointer<QWidget> under = widget(count() - 2);
    // Both are guarded pointers, since removing the top and switching pages run event handlers
    // that may delete widgets.
    QPointer<QWidget> last = under->focusWidget();
    removeWidget(top);
    for (auto it = m_keyed.begin(); it != m_keyed.end(); ++it)
        if (it.value() == top) {
            // Forgotten now rather than on destruction: the page lives until the event loop
            // returns, and a push with its key must not find it.
            m_keyed.erase(it);
            break;
        }
    top->deleteLater();
    setCurrentIndex(count() - 1);
    // The keyboard goes back to where it was on the page uncovered, or to the page itself.
    if (hadFocus && under) (last && last != under && last->isVisible() ? last : under)->setFocus();
}

// Removes `page` without deleting it: it ends up hidden and without a parent, and the caller owns
// it. A page that is not in the stack is left alone.
void PageStack::take(QWidget* page)
{
    if (indexOf(page) < 0) return;
    removeWidget(page);
    for (auto it = m_keyed.begin(); it != m_keyed.end();)
        it = it.value() == page ? m_keyed.erase(it) : std::next(it);
    page->setParent(nullptr);
    // Shows the top page, whichever one was taken. From an emptied stack the index is -1, which
    // changes nothing.
    setCurrentIndex(count() - 1);
}

} // namespace velloria
