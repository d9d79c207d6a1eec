#pragma once

#include <QString>

class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace velloria {

inline constexpr int kNameCardWidth = 380;

// The app's name on a card of paper in the middle of `page`, `subtitle` below it, as the sign-in
// and lock pages show it. Returns the card's column, for what the page puts under the name.
QVBoxLayout* addNameCard(QWidget* page, const QString& objectName, const QString& subtitle);

// A text field under its label in `column`, the label also its accessible name.
QLineEdit* addLabelledField(const QString& label, QVBoxLayout* column, QWidget* parent);

} // namespace velloria
