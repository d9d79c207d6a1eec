#include "ui/markdown_document.h"

namespace velloria {

void MarkdownDocument::setInertMarkdown(const QString& markdown)
{
    setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                          QTextDocument::MarkdownNoHTML));
}

QVariant MarkdownDocument::loadResource(int, const QUrl&)
{
    return {}; // nothing from the network, nothing from the disk
}

} // namespace velloria
