#pragma once

#include <QTextDocument>

namespace velloria {

// Markdown that comes from the server, read and never acted on: GitHub's dialect with raw HTML
// kept as text, no image or other resource loaded from the network or the disk, a link only
// its text. The summary page shows it; the printed book prints it.
class MarkdownDocument : public QTextDocument {
public:
    explicit MarkdownDocument(QObject* parent = nullptr) : QTextDocument(parent) {}
    void setInertMarkdown(const QString& markdown);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

} // namespace velloria
