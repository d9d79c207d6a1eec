/*
 * Builds the shared pieces of a page with a card in its middle: one function lays out the card and
 * returns its column, the other appends a captioned text field to such a column. The widgets
 * belong to the parents passed in, so callers keep plain pointers and delete nothing.
 */
#include "ui/widgets/name_card.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace velloria {

QVBoxLayout* addNameCard(QWidget* page, const QString& objectName, const QString& subtitle)
{
    page->setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);

    auto* card = new QWidget(page);
    card->setObjectName(objectName);
    card->setMaximumWidth(kNameCardWidth);
    card->setAttribute(Qt::WA_StyledBackground);
    sheet::set(card, [objectName] {
        return sheet::panel(objectName, ColorRole::Paper, 16, ColorRole::Divider);
    });
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 32, 28, 28);
    // With no automatic spacing, the gaps are the ones added by hand below; what a caller appends
    // to the returned column needs its own.
    column->setSpacing(0);

    auto* headline = new QLabel(QStringLiteral("Velloria"), card);
    QFont headlineFont = paperTheme().font(TextStyle::HeadlineLarge);
    headlineFont.setWeight(QFont::Bold);
    headline->setFont(headlineFont);
    headline->setAlignment(Qt::AlignCenter);
    column->addWidget(headline);
    column->addSpacing(6);
    auto* below = new QLabel(subtitle, card);
    below->setFont(paperTheme().font(TextStyle::BodySmall));
    sheet::setText(below, ColorRole::Muted);
    below->setAlignment(Qt::AlignCenter);
    column->addWidget(below);
    column->addSpacing(28);

    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    // A stretch of 100 against 1 on each side gives the card nearly the whole width until its
    // maximum stops it. On a page 1000 wide, 952 remain inside the margins: the card takes 380 and
    // the two sides share the other 572.
    centre->addWidget(card, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    outer->addStretch(1);
    return column;
}

QLineEdit* addLabelledField(const QString& label, QVBoxLayout* column, QWidget* parent)
{
    auto* caption = new QLabel(label, parent);
    caption->setFont(paperTheme().font(TextStyle::LabelLarge));
    auto* edit = new QLineEdit(parent);
    edit->setAccessibleName(label);
    edit->setMinimumHeight(42);
    edit->setTextMargins(8, 0, 8, 0);
    edit->setFont(paperTheme().font(TextStyle::BodyLarge));
    caption->setBuddy(edit);
    column->addWidget(caption);
    column->addSpacing(6);
    column->addWidget(edit);
    return edit;
}

} // namespace velloria
